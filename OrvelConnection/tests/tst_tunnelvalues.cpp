/*
 * Checks the value types behind the tunnel with fixed inputs and exact results: parsing of a
 * runtime configuration reply, analytics names for failures and connections, post-quantum
 * outcomes, option keys and the choice of profiles to keep or remove. A slot ending in _data fills
 * a table, and the slot of the same name then runs once per row and fetches the columns by name,
 * so names and types must agree on both sides. The slots share no state and can run in any order.
 * No tunnel is started; the marker test is the one that writes files, inside a temporary
 * directory.
 */
#include "tunnel/ConnectionAnalytics.h"
#include "tunnel/QuantumSafe.h"
#include "tunnel/TunnelHandshake.h"
#include "tunnel/TunnelProfileCleanup.h"
#include "tunnel/TunnelTraffic.h"
#include "tunnel/WGTunnelOptionKey.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>

using Stage = VPNConnectFailure::Stage;
using Kind = TunnelHandshake::Kind;
// The two ends of the 64-bit counter range. The traffic rows expect sums to stop at these values
// instead of wrapping.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Lets the type travel through a test table as a column; the declaration has to stand at global
// scope, before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(TunnelHandshake)
Q_DECLARE_METATYPE(std::optional<TunnelTraffic>)

class TestTunnelValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three results are kept apart: a readable zero means no handshake yet, another readable
    // number is its time, and a reply without a readable value is unavailable.
    void handshakeFromReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<TunnelHandshake>("expected");
        QTest::newRow("zero is none") << QStringLiteral("last_handshake_time_sec=0") << TunnelHandshake::none();
        // With several handshake lines the results are not added up: 100 and 250 give 250.
        QTest::newRow("largest wins") << QStringLiteral("last_handshake_time_sec=100\nlast_handshake_time_sec=250\n")
                                      << TunnelHandshake::at(250);
        QTest::newRow("fraction kept") << QStringLiteral("last_handshake_time_sec=1.5") << TunnelHandshake::at(1.5);
        // The carriage return belongs to the line end. If it stayed on the value, the parser would
        // see "7\r" instead of 7.
        QTest::newRow("crlf") << QStringLiteral("rx_bytes=1\r\nlast_handshake_time_sec=7\r\n") << TunnelHandshake::at(7);
        // U+2028 and U+0085 end a line as well, so the key after "a=1" still stands at the start
        // of its own line.
        QTest::newRow("unicode separators") << QStringLiteral("a=1\u2028last_handshake_time_sec=9\u0085")
                                            << TunnelHandshake::at(9);
        // An empty value is not read as zero; that would turn an unknown state into "no
        // handshake".
        QTest::newRow("empty value") << QStringLiteral("last_handshake_time_sec=") << TunnelHandshake::unavailable();
        QTest::newRow("word") << QStringLiteral("last_handshake_time_sec=soon") << TunnelHandshake::unavailable();
        QTest::newRow("no key") << QStringLiteral("rx_bytes=5") << TunnelHandshake::unavailable();
        // The key must begin the line exactly. A leading space makes it a different key, and the
        // reply then counts as having none.
        QTest::newRow("leading space") << QStringLiteral(" last_handshake_time_sec=5") << TunnelHandshake::unavailable();
        // Common number parsers accept "inf" as a floating-point value, so the result has to be
        // checked for being finite as well as for having parsed.
        QTest::newRow("inf refused") << QStringLiteral("last_handshake_time_sec=inf") << TunnelHandshake::unavailable();
        // An unreadable line does not spoil the reply: "x" is passed over and 3 from the next line
        // is the result.
        QTest::newRow("bad line skipped") << QStringLiteral("last_handshake_time_sec=x\nlast_handshake_time_sec=3")
                                          << TunnelHandshake::at(3);
        // 1e300 is finite and therefore accepted, although that many seconds do not fit a 64-bit
        // integer. It makes the date check below meaningful.
        QTest::newRow("huge stays a date") << QStringLiteral("last_handshake_time_sec=1e300") << TunnelHandshake::at(1e300);
    }
    void handshakeFromReply()
    {
        QFETCH(QString, reply);
        QFETCH(TunnelHandshake, expected);
        const TunnelHandshake parsed = TunnelHandshake::fromRuntimeConfiguration(reply);
        QVERIFY(parsed == expected);
        // Only a handshake with a time has to offer a date. The 1e300 row requires one even for a
        // time far outside the calendar range.
        if (parsed.kind() == Kind::at)
            QVERIFY(parsed.date().has_value());
    }

    // An empty optional means that no counter could be read, which differs from a TunnelTraffic of
    // zero bytes.
    void trafficFromReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<std::optional<TunnelTraffic>>("expected");
        // Lines with the same key are summed and the two directions stay separate: received is 10
        // + 7 = 17, sent is 5.
        QTest::newRow("sums") << QStringLiteral("rx_bytes=10\ntx_bytes=5\nrx_bytes=7") << std::optional(TunnelTraffic(17, 5));
        // One readable counter is enough for a result; the missing direction counts as zero.
        QTest::newRow("tx only") << QStringLiteral("tx_bytes=5") << std::optional(TunnelTraffic(0, 5));
        QTest::newRow("plus sign") << QStringLiteral("rx_bytes=+5") << std::optional(TunnelTraffic(5, 0));
        QTest::newRow("rx without value") << QStringLiteral("rx_bytes=") << std::optional<TunnelTraffic>();
        QTest::newRow("neither") << QStringLiteral("public_key=abc") << std::optional<TunnelTraffic>();
        // The whole value has to be a number. "1_0" is neither cut to 1 nor read as 10.
        QTest::newRow("underscore") << QStringLiteral("rx_bytes=1_0") << std::optional<TunnelTraffic>();
        // Both lines are unusable, one for the space before the number and one for the space after
        // it, so nothing is left to report.
        QTest::newRow("spaces") << QStringLiteral("rx_bytes= 5\ntx_bytes=5 ") << std::optional<TunnelTraffic>();
        QTest::newRow("sign only") << QStringLiteral("rx_bytes=-") << std::optional<TunnelTraffic>();
        // This is one more than kMax. A single value that does not fit is refused, whereas a sum
        // that grows too large is clamped, as the last two rows show.
        QTest::newRow("out of range") << QStringLiteral("rx_bytes=9223372036854775808") << std::optional<TunnelTraffic>();
        QTest::newRow("lowest value") << QStringLiteral("tx_bytes=-9223372036854775808") << std::optional(TunnelTraffic(0, kMin));
        // Both values fit on their own, but their sum does not. It stays at kMax, since signed
        // overflow would be undefined behaviour in C++.
        QTest::newRow("sum saturates up") << QStringLiteral("rx_bytes=9223372036854775807\nrx_bytes=1")
                                          << std::optional(TunnelTraffic(kMax, 0));
        QTest::newRow("sum saturates down") << QStringLiteral("tx_bytes=-9223372036854775808\ntx_bytes=-1")
                                            << std::optional(TunnelTraffic(0, kMin));
    }
    // Comparing the optionals themselves tells an absent result from zero traffic; comparing only
    // the numbers would hide the difference.
    void trafficFromReply()
    {
        QFETCH(QString, reply);
        QFETCH(std::optional<TunnelTraffic>, expected);
        QCOMPARE(TunnelTraffic::fromRuntimeConfiguration(reply), expected);
    }

    // Adding the two directions clamps too, independently of the clamping while parsing: kMax + 1
    // stays kMax and kMin - 1 stays kMin.
    void trafficTotalSaturates()
    {
        QCOMPARE(TunnelTraffic(10, 7).total(), qint64(17));
        QCOMPARE(TunnelTraffic(kMax, 1).total(), kMax);
        QCOMPARE(TunnelTraffic(kMin, -1).total(), kMin);
    }

    // The stage travels as an int and is cast back in the test, which spares a metatype for the
    // enum. An empty text in the spare column stands for no spare lookup result.
    void failureReasons_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("spare");
        const QString ne = QStringLiteral("NEVPNErrorDomain");
        const QString conn = QStringLiteral("NEVPNConnectionErrorDomain");
        // With both flags set, the missing network decides the reason, while the spare lookup
        // still reports its own result.
        QTest::newRow("both flags") << int(Stage::configure) << ne << qint64(0) << true << true << "no_network" << "no_answer";
        // The two spare lookup rows share one reason and differ only in the spare text, which
        // follows the code: 429 gives daily_limit, 404 gives none_now.
        QTest::newRow("spare 429") << int(Stage::configure) << "Orvel.SpareLookup" << qint64(429) << false << true
                                   << "server_unavailable" << "daily_limit";
        QTest::newRow("spare 404") << int(Stage::configure) << "Orvel.SpareLookup" << qint64(404) << false << true
                                   << "server_unavailable" << "none_now";
        QTest::newRow("save") << int(Stage::save) << ne << qint64(5) << false << false << "save_error" << QString();
        // In the start stage the code picks the name: 2 gives unavailable, 3 gives
        // service_not_running, and 1 has no name of its own.
        QTest::newRow("start disabled") << int(Stage::start) << ne << qint64(2) << false << false << "unavailable" << QString();
        QTest::newRow("start no service") << int(Stage::start) << ne << qint64(3) << false << false << "service_not_running" << QString();
        QTest::newRow("start other") << int(Stage::start) << ne << qint64(1) << false << false << "unknown" << QString();
        QTest::newRow("tunnel plugin") << int(Stage::tunnel) << conn << qint64(12) << false << false << "service_not_running" << QString();
        QTest::newRow("tunnel timeout") << int(Stage::tunnel) << conn << qint64(6) << false << false << "timeout" << QString();
        QTest::newRow("tunnel auth") << int(Stage::tunnel) << conn << qint64(8) << false << false << "handshake" << QString();
        // Codes without a mapping, here 0 and 20, end as "unknown" rather than borrowing the name
        // of a neighbouring code.
        QTest::newRow("tunnel zero") << int(Stage::tunnel) << conn << qint64(0) << false << false << "unknown" << QString();
        QTest::newRow("tunnel 20") << int(Stage::tunnel) << conn << qint64(20) << false << false << "unknown" << QString();
        // Code 6 means a timeout in the connection domain, yet here it is unknown: a code counts
        // only together with its domain.
        QTest::newRow("tunnel other domain") << int(Stage::tunnel) << ne << qint64(6) << false << false << "unknown" << QString();
    }
    void failureReasons()
    {
        QFETCH(int, stage);
        QFETCH(QString, domain);
        QFETCH(qint64, code);
        QFETCH(bool, unreachable);
        QFETCH(bool, unavailable);
        QFETCH(QString, reason);
        QFETCH(QString, spare);
        const VPNConnectFailure failure(Stage(stage), domain, code, unreachable, unavailable);
        QCOMPARE(analyticsReason(failure), reason);
        QCOMPARE(analyticsSpareLookup(failure).value_or(QString()), spare);
    }

    void connectionTypeNames()
    {
        QCOMPARE(analyticsProtocolName(VPNConnectionType::wireguardObfs), QStringLiteral("wireguard"));
        QCOMPARE(analyticsProtocolName(VPNConnectionType::amneziaWG), QStringLiteral("amneziawg"));
        QCOMPARE(analyticsProtocolName(VPNConnectionType::ipsec), QStringLiteral("ipsec"));
        QVERIFY(!analyticsIsStealth(VPNConnectionType::wireguard));
        QVERIFY(analyticsIsStealth(VPNConnectionType::wireguardObfs));
        // The message is matched without regard to case and by a part of its text, so words around
        // "timed out" do not matter.
        QCOMPARE(postQuantumFallbackReasonForNetworkMessage(QStringLiteral("Key exchange TIMED OUT")),
                 PostQuantumFallbackReason::timeout);
        QCOMPARE(postQuantumFallbackReasonForNetworkMessage(QStringLiteral("connection refused")),
                 PostQuantumFallbackReason::noService);
        // A message that says nothing recognisable, including a null string, falls back to the
        // general error reason.
        QCOMPARE(postQuantumFallbackReasonForNetworkMessage(QString()), PostQuantumFallbackReason::error);
    }

    void quantumSafeOutcomes()
    {
        using QuantumSafe::Outcome;
        using T = VPNConnectionType;
        // An empty result means that there is no outcome to report for this combination, which is
        // not the same as the outcome "off".
        QVERIFY(!QuantumSafe::success(T::ikev2, true, true, std::nullopt, true));
        QVERIFY(!QuantumSafe::success(T::amneziaWG, true, true, std::nullopt, false));
        QCOMPARE(*QuantumSafe::success(T::wireguard, false, true, std::nullopt, true), (Outcome {"off", std::nullopt}));
        QCOMPARE(*QuantumSafe::success(T::wireguard, true, true, std::nullopt, true), (Outcome {"on", std::nullopt}));
        // No answer about the exchange and no reason given counts as a fallback with
        // "not_offered". In the next case a known reason replaces that text.
        QCOMPARE(*QuantumSafe::success(T::wireguard, true, std::nullopt, std::nullopt, true),
                 (Outcome {"fallback", QStringLiteral("not_offered")}));
        QCOMPARE(*QuantumSafe::success(T::wireguard, true, false, PostQuantumFallbackReason::noService, true),
                 (Outcome {"fallback", QStringLiteral("no_service")}));
        QCOMPARE(QuantumSafe::fail(T::wireguardObfs, true, true), std::optional<QString>(QStringLiteral("on")));
        QVERIFY(!QuantumSafe::fail(T::ipsec, true, true));
        QCOMPARE(QuantumSafe::userProperty(true, false), std::optional<bool>());
    }

    void optionKeys()
    {
        // Raw values are matched case by case and follow no common style: this one starts with a
        // capital, isAdBlockerEnabled does not. The strings must be kept exactly as they are.
        QCOMPARE(fromRawValue<WGTunnelOptionKey>(QStringLiteral("ServerAddress")), WGTunnelOptionKey::serverAddress);
        QVERIFY(!fromRawValue<WGTunnelOptionKey>(QStringLiteral("serverAddress")));
        QCOMPARE(rawValue(WGTunnelOptionKey::isAdBlockerEnabled), QStringLiteral("isAdBlockerEnabled"));
    }

    // A profile is given as provider, marker and the flags active, on-demand and enabled. The
    // expected numbers are positions in the input list, with -1 for keeping none.
    void cleanupPlan_data()
    {
        using P = TunnelProfileCleanup::Profile;
        QTest::addColumn<QList<P>>("profiles");
        QTest::addColumn<bool>("withMarker");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QList<int>>("remove");
        const QString ours = QStringLiteral("ours");
        const QString mark = QStringLiteral("m");
        QTest::newRow("empty") << QList<P> {} << true << -1 << QList<int> {};
        // Position in the list does not decide: the second profile is active, so 1 is kept and 0
        // is removed.
        QTest::newRow("active wins") << QList<P> {{ours, mark, false, false, false}, {ours, mark, true, false, false}}
                                     << true << 1 << QList<int> {0};
        QTest::newRow("on-demand before enabled") << QList<P> {{ours, mark, false, true, false}, {ours, mark, false, false, true}}
                                                  << true << 0 << QList<int> {1};
        // The marker is tested before the flags. Profile 0 is active but carries no marker, so it
        // goes and the idle marked profile stays.
        QTest::newRow("unmarked active removed") << QList<P> {{ours, std::nullopt, true, false, false}, {ours, mark, false, false, false}}
                                                 << true << 1 << QList<int> {0};
        // A profile of another provider is neither kept nor removed, even with the right marker.
        // Ours with a different marker is removed although nothing remains to keep.
        QTest::newRow("nothing ours kept") << QList<P> {{QStringLiteral("other"), mark, true, false, false},
                                                        {ours, QStringLiteral("x"), false, false, false}}
                                           << true << -1 << QList<int> {1};
        // Without a marker to compare, both profiles of the provider are candidates, whatever they
        // carry; the enabled one at 0 is kept.
        QTest::newRow("no marker: all ours") << QList<P> {{ours, QStringLiteral("x"), false, false, true}, {ours, std::nullopt, false, false, false}}
                                             << false << 0 << QList<int> {1};
        QTest::newRow("provider case counts") << QList<P> {{QStringLiteral("OURS"), mark, true, false, false}}
                                              << true << -1 << QList<int> {};
    }
    void cleanupPlan()
    {
        QFETCH(QList<TunnelProfileCleanup::Profile>, profiles);
        QFETCH(bool, withMarker);
        QFETCH(int, keep);
        QFETCH(QList<int>, remove);
        const auto plan = TunnelProfileCleanup::plan(profiles, QStringLiteral("ours"),
                                                     withMarker ? std::optional<QString>(QStringLiteral("m")) : std::nullopt);
        // Positions start at 0, so -1 cannot be mistaken for a kept profile.
        QCOMPARE(plan.keep.value_or(-1), keep);
        QCOMPARE(plan.remove, remove);
    }

    // The marker is the digest of the provider found first (plug-ins before system extensions);
    // without one, the fixed fallback.
    void markerOfTheProviderExecutable()
    {
        // The directory and what is put in it are deleted when this object goes out of scope, also
        // after a failed check.
        QTemporaryDir dir;
        const QString plugins = dir.filePath(QStringLiteral("plugins"));
        const QString extensions = dir.filePath(QStringLiteral("system-extensions"));
        QDir().mkpath(plugins);
        QDir().mkpath(extensions);
        const QString id = QStringLiteral("com.example.tunnel");
        QCOMPARE(TunnelProfileCleanup::markerIn({plugins, extensions}, id), QStringLiteral("orvel"));

        // The file lies in the second directory while the first stays empty, so it is found only
        // if the search goes on past a directory without a match.
        QFile provider(extensions + QLatin1Char('/') + id);
        QVERIFY(provider.open(QIODevice::WriteOnly));
        provider.write("abc");
        // Closing writes the buffered bytes out; the digest below is taken from the file on disk.
        provider.close();
        // Not executable yet: not a provider.
        QCOMPARE(TunnelProfileCleanup::markerIn({plugins, extensions}, id), QStringLiteral("orvel"));
        // This replaces the whole permission set. Read access has to be named along with execute,
        // or the contents could not be read for the digest.
        provider.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        // The hexadecimal part is the well-known SHA-256 result for the three bytes "abc" written
        // above. Changing those bytes changes the expected marker.
        QCOMPARE(TunnelProfileCleanup::markerIn({plugins, extensions}, id),
                 QStringLiteral("sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }
};

QTEST_GUILESS_MAIN(TestTunnelValues)
#include "tst_tunnelvalues.moc"
