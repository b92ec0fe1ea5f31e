/*
 * Runs the feed reader, the signature check and the updater with its prompt, menu action and
 * footer button against local servers. Releases are described as FeedItem values, feedXml turns
 * them into a feed, and serveFeed publishes it and stores its address as the chosen one. The
 * updater then goes through check, acceptUpdate and installUpdate in that order, while the tests
 * compare its state, the requests the web server saw and the bytes of a throwaway app file.
 * KeyPair signs the releases, and its public half reaches the updater through an environment
 * variable. The servers and the key last for the whole run; the rest is rebuilt for each test.
 */
#include <QtTest>

#include "updater/Appcast.h"
#include "menu/CheckForUpdatesFooterButton.h"
#include "updater/CheckForUpdatesCommand.h"
#include "updater/DirectFeeds.h"
#include "updater/DirectUpdater.h"
#include "updater/DownloadPages.h"
#include "updater/UpdatePromptDialog.h"
#include "updater/UpdateSignature.h"

#include "updater/LocalWebServer.h"

#include "AnalyticsManagerSpy.h"
#include "AppAnalytics.h"
#include "api/MainBundle.h"
#include "platform/UserDefaults.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "support/KitThemes.h"
#include "support/ScopedEnv.h"
#include "support/ServiceFixture.h"
#include "support/TestHome.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QJsonArray>
#include <QSignalSpy>

#include <sodium.h>

#include <memory>

namespace {

// A libsodium signing key. Each new object draws its own key, so a temporary KeyPair() in a test
// row serves as somebody else's key. The buffers must have their full size before the constructor
// fills them.
struct KeyPair {
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    KeyPair()
    {
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    // Signs a statement made of the version and the SHA-256 hash of the file, not the file itself.
    // This ties the two together: the same bytes under another version, or other bytes under the
    // same version, no longer match.
    QString signRelease(const QString& version, const QByteArray& data) const
    {
        return sign(UpdateSignature::releaseStatement(QVersionNumber::fromString(version),
                                                      QCryptographicHash::hash(data, QCryptographicHash::Sha256)));
    }
    // Gives a detached signature over the bytes in Base64, the form that the feed attributes and
    // UpdateSignature::verify use.
    QString sign(const QByteArray& data) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        // The nullptr skips the returned length, since a detached signature always fills
        // crypto_sign_BYTES.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return QString::fromLatin1(signature.toBase64());
    }
};

// One release as the feed describes it. Leaving a field empty leaves its attribute out, which is
// how the tests produce missing signatures and unmarked systems.
struct FeedItem {
    // Lets a test write just the fields it cares about, as in {"2.1", https}. The release
    // signature is not among the arguments and has to be set afterwards.
    FeedItem(QString version, QString url, QString signature = {}, qint64 length = -1,
             QString os = QStringLiteral("linux"), QString link = {})
        : version(std::move(version)), url(std::move(url)), signature(std::move(signature)), length(length),
          os(std::move(os)), link(std::move(link))
    {
    }
    QString version;
    QString url;
    QString signature; // attribute left out when empty
    QString releaseSignature; // attribute left out when empty
    // A negative size leaves the attribute out; zero would still be written.
    qint64 length;
    QString os;        // attribute left out when empty
    QString link;
};

// Writes the items in the given order, so a test can put the newest one anywhere. Values go in
// without XML escaping and must therefore not contain quotes, angle brackets or ampersands.
QByteArray feedXml(const QList<FeedItem>& items, const QString& channelLink = {})
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:orvel=\"%1\"><channel><title>Orvel</title>")
                      .arg(Appcast::xmlNamespace);
    if (!channelLink.isEmpty())
        xml += QStringLiteral("<link>%1</link>").arg(channelLink);
    for (const FeedItem& item : items) {
        // The version appears as 2.1.0 and the display version as "2.1.0 (beta)". Keeping them
        // different shows which of the two a later comparison or text has used.
        xml += QStringLiteral("<item><title>Orvel %1</title><orvel:version>%1</orvel:version>"
                              "<orvel:shortVersionString>%1 (beta)</orvel:shortVersionString>")
                   .arg(item.version);
        if (!item.link.isEmpty())
            xml += QStringLiteral("<link>%1</link>").arg(item.link);
        xml += QStringLiteral("<enclosure url=\"%1\" type=\"application/octet-stream\"").arg(item.url);
        if (item.length >= 0)
            xml += QStringLiteral(" length=\"%1\"").arg(item.length);
        if (!item.os.isEmpty())
            xml += QStringLiteral(" orvel:os=\"%1\"").arg(item.os);
        if (!item.signature.isEmpty())
            xml += QStringLiteral(" orvel:edSignature=\"%1\"").arg(item.signature);
        if (!item.releaseSignature.isEmpty())
            xml += QStringLiteral(" orvel:releaseSignature=\"%1\"").arg(item.releaseSignature);
        xml += QStringLiteral("/></item>");
    }
    xml += QStringLiteral("</channel></rss>");
    return xml.toUtf8();
}

} // namespace

// The feed reader, the signature check and the updater end to end against a local https server:
// good, bad and missing signatures, the AppImage replacement and the download-page hand-off.
class TestUpdater : public QObject {
    Q_OBJECT

    KeyPair m_keys;
    // Shared by all tests and started once; init resets it and cleanup checks it after each test.
    testbed::ServiceFixture m_service;
    std::unique_ptr<LocalWebServer> m_web;
    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<DirectUpdater> m_updater;
    std::shared_ptr<analytics::AnalyticsManagerSpy> m_analytics;
    std::unique_ptr<testbed::ScopedEnv> m_keyEnv;
    std::unique_ptr<testbed::ScopedEnv> m_hostsEnv;
    QString m_appFile;
    // Pages the updater wanted to open. The opener set in init records them here, so no browser
    // starts during a run.
    QList<QUrl> m_opened;

    // The new and the old program differ in content, so the bytes of the app file tell whether a
    // replacement took place.
    const QByteArray m_release = QByteArrayLiteral("#!/bin/sh\necho Orvel 2.1\n");
    const QByteArray m_oldApp = QByteArrayLiteral("#!/bin/sh\necho Orvel 2.0\n");

    QString url(const QString& path) const { return m_web->url(path).toString(); }
    // Has to run before check, because it both publishes the feed and makes its address the stored
    // choice.
    void serveFeed(const QList<FeedItem>& items, const QString& channelLink = {})
    {
        m_web->setRoute("/appcast.xml", {200, feedXml(items, channelLink), {}});
        m_defaults->set(DirectFeeds::chosenKey, url(QStringLiteral("/appcast.xml")));
    }
    // A release that passes all checks: newer than the running 2.0.0, with the right size and both
    // signatures. The refusal tests take it and spoil one thing, so a refusal can be traced to
    // that change.
    FeedItem release() const
    {
        FeedItem item {QStringLiteral("2.1.0"), url(QStringLiteral("/Orvel-2.1.AppImage")), m_keys.sign(m_release),
                       m_release.size(), QStringLiteral("linux"), QStringLiteral("https://orvel.example/download")};
        item.releaseSignature = m_keys.signRelease(item.version, m_release);
        return item;
    }
    // A file that cannot be opened reads as empty, which matches neither program and so fails the
    // comparison.
    QByteArray appFileContent() const
    {
        QFile file(m_appFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Runs the event loop until the coroutine has ended, so a test can look at the state on the
    // very next line.
    void check(bool userInitiated = true) { QCoro::waitFor(m_updater->check(userInitiated)); }
    void accept() { QCoro::waitFor(m_updater->acceptUpdate()); }

private Q_SLOTS:
    void initTestCase()
    {
        // libsodium returns 0 on the first call and 1 when it was already set up; only a negative
        // value is a failure.
        QVERIFY(sodium_init() >= 0);
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
        m_web = std::make_unique<LocalWebServer>(true);
        QVERIFY2(m_web->isListening(), qPrintable(m_web->error()));
    }
    // Runs before each test and each table row. The environment, the bundle version and the app
    // file are in place before the updater is created, so it starts from the same ground each
    // time.
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        m_defaults = std::make_unique<platform::UserDefaults>(QStringLiteral("standard"),
                                                              m_home->path() + QStringLiteral("/standard.json"), false);
        m_service.reset();
        m_web->clear();
        m_web->setRoute("/Orvel-2.1.AppImage", {200, m_release, {}});
        m_keyEnv = std::make_unique<testbed::ScopedEnv>("ORVEL_UPDATE_PUBLIC_KEY", m_keys.publicKey.toBase64());
        // The complete list of hosts whose download pages may be opened; the download page rows
        // below are chosen around these two names.
        m_hostsEnv = std::make_unique<testbed::ScopedEnv>("ORVEL_DOWNLOAD_HOSTS", "orvel.example, download.orvel.example");
        // The running version is 2.0.0. The feeds place their versions around it: 2.1.0 is newer,
        // 2.0.0 is the same and 1.9 is older.
        MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), QStringLiteral("2.0.0"), QStringLiteral("200")});
        m_analytics = std::make_shared<analytics::AnalyticsManagerSpy>();
        analytics::AppAnalytics::setShared(m_analytics);

        // The app runs from an AppImage of the user's.
        m_appFile = m_home->path() + QStringLiteral("/Orvel.AppImage");
        QFile app(m_appFile);
        QVERIFY(app.open(QIODevice::WriteOnly));
        app.write(m_oldApp);
        app.close();
        // The execute right is set on the old file so that a test can check that the replaced one
        // is still executable.
        app.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The AppImage runtime gives the path of the running image in this variable, and the
        // updater's choice of install mode depends on it.
        qputenv("APPIMAGE", m_appFile.toUtf8());

        m_updater = std::make_unique<DirectUpdater>(*m_defaults);
        m_opened.clear();
        // Takes the place of the real opener before a test can reach a download page.
        m_updater->setUrlOpener([this](const QUrl& page) {
            m_opened.append(page);
            return true;
        });
    }
    void cleanup()
    {
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        // Set with qputenv and not through a ScopedEnv, so it has to be removed by hand.
        qunsetenv("APPIMAGE");
        // The updater was built on m_defaults and works with files below m_home, so it goes before
        // both of them.
        m_updater.reset();
        m_keyEnv.reset();
        m_hostsEnv.reset();
        analytics::AppAnalytics::setShared(nullptr);
        MainBundle::reset();
        m_defaults.reset();
        m_home.reset();
    }

    void appcastItems_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("versions");
        const QString https = QStringLiteral("https://orvel.example/Orvel.AppImage");
        // The second item passes an empty system, so it carries no mark; such an item counts as
        // meant for this system as well.
        QTest::newRow("linux and unmarked items") << feedXml({{"2.1.0", https, "c2ln", 10}, {"2.2", https, {}, -1, {}}})
                                                  << QStringList {"2.1.0", "2.2"};
        // The dropped item has the higher version in this row and the next, so keeping it by
        // mistake would also change which update is offered.
        QTest::newRow("another system dropped") << feedXml({{"3.0", https, {}, -1, "macos"}, {"2.1", https}})
                                                << QStringList {"2.1"};
        QTest::newRow("plain http download dropped")
            << feedXml({{"3.0", QStringLiteral("http://orvel.example/Orvel.AppImage")}, {"2.1", https}}) << QStringList {"2.1"};
        // QVersionNumber reads "3.0-beta" as 3.0 and leaves the rest over, so the reader has to
        // look at the remainder and drop such an item.
        QTest::newRow("version that is not a number dropped")
            << feedXml({{"3.0-beta", https}, {"latest", https}, {"2.1", https}}) << QStringList {"2.1"};
        // The version may stand on the enclosure instead of in an element of its own. The prefix
        // here is "o" and not "orvel", so the names have to be matched by namespace.
        QTest::newRow("version on the enclosure")
            << QByteArray("<rss xmlns:o='https://orvel.app/xml/update'><channel><item><enclosure url='" + https.toUtf8()
                          + "' o:version='4.0.1' o:shortVersionString='4.0'/></item></channel></rss>")
            << QStringList {"4.0.1"};
    }
    void appcastItems()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, versions);
        QString error;
        const std::optional<Appcast> feed = Appcast::parse(xml, &error);
        QVERIFY2(feed, qPrintable(error));
        QStringList found;
        for (const AppcastItem& item : feed->items)
            found << item.version.toString();
        QCOMPARE(found, versions);
    }

    // The download size is kept only when the attribute is exactly a count of bytes; else it is unknown.
    void enclosureLength_data()
    {
        QTest::addColumn<QString>("length");
        QTest::addColumn<qint64>("read");
        QTest::newRow("digits") << "123" << qint64(123);
        QTest::newRow("trailing blank") << "123 " << qint64(-1);
        // A line feed written as a character reference survives attribute normalisation, while a
        // literal one would become a blank. The reader therefore really sees "123" followed by a
        // line feed.
        QTest::newRow("encoded line feed") << "123&#10;" << qint64(-1);
        QTest::newRow("plus") << "+123" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        // Would be 1000 if it were read as a floating-point number; only plain digits count.
        QTest::newRow("exponent") << "1e3" << qint64(-1);
    }
    void enclosureLength()
    {
        QFETCH(QString, length);
        // Written by hand because FeedItem holds the size as a number and could not carry texts
        // such as "1e3" or "+123".
        const QByteArray xml = "<rss xmlns:o='https://orvel.app/xml/update'><channel><item><enclosure "
                               "url='https://orvel.example/a' o:version='4.0.1' length='" + length.toUtf8()
                             + "'/></item></channel></rss>";
        const std::optional<Appcast> feed = Appcast::parse(xml);
        // An unusable size does not cost the item: it stays in the feed, only with size -1.
        QVERIFY(feed && feed->items.size() == 1);
        QTEST(feed->items.first().length, "read");
    }

    void appcastRefusals_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not xml") << QByteArray("{\"items\": []}");
        // The last twenty bytes hold the sixteen of the closing channel and rss tags and four of
        // the item's closing tag. What is left begins well and contains a full enclosure, yet the
        // feed as a whole is refused.
        QTest::newRow("cut off") << feedXml({{"2.1", "https://orvel.example/a"}}).chopped(20);
        QTest::newRow("not rss") << QByteArray("<feed><entry/></feed>");
        QTest::newRow("no channel") << QByteArray("<rss version='2.0'/>");
        // Entities can refer to each other and grow: a is ten letters and b is four times a, so
        // the title would become forty. A feed with such a document type is refused.
        QTest::newRow("document type with entities")
            << QByteArray("<!DOCTYPE rss [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]><rss><channel><title>&b;</title></channel></rss>");
        // One byte over the limit, the smallest size that is too large.
        QTest::newRow("too large") << QByteArray(Appcast::maxFeedBytes + 1, ' ');
    }
    void appcastRefusals()
    {
        QFETCH(QByteArray, xml);
        QString error;
        QVERIFY(!Appcast::parse(xml, &error));
        // A refusal must come with a reason, because the updater has to tell the user why the
        // check failed.
        QVERIFY(!error.isEmpty());
    }

    void newestAboveRunningVersion()
    {
        const QString https = QStringLiteral("https://orvel.example/a");
        // Versions compare part by part as numbers: 2.10 is above 2.2, though as text it would
        // sort below. The newest item stands in the middle, so its place in the feed cannot
        // decide.
        const std::optional<Appcast> feed = Appcast::parse(feedXml({{"2.0.9", https}, {"2.10", https}, {"2.2", https}}));
        QVERIFY(feed);
        QCOMPARE(feed->newestAbove(QVersionNumber(2, 1))->version, QVersionNumber(2, 10));
        QCOMPARE(feed->newestAbove(QVersionNumber(2, 1))->displayVersion, QStringLiteral("2.10 (beta)"));
        QVERIFY(!feed->newestAbove(QVersionNumber(2, 10))); // never the same or an older one
    }

    // Verdicts travel through the table as int and are cast back for the comparison.
    void signatureVerdicts_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("verdict");
        const QByteArray data("release bytes");
        const QString good = m_keys.sign(data);
        QTest::newRow("good") << data << good << true << int(UpdateSignature::Verdict::valid);
        QTest::newRow("bytes changed") << QByteArray("release bytez") << good << true << int(UpdateSignature::Verdict::badSignature);
        // The signature is well formed and matches the bytes, but under a key the updater does not
        // know.
        QTest::newRow("another key's") << data << KeyPair().sign(data) << true << int(UpdateSignature::Verdict::badSignature);
        // No signature and a wrong one are different verdicts, and each has its own refusal text.
        QTest::newRow("missing") << data << QString() << true << int(UpdateSignature::Verdict::missingSignature);
        QTest::newRow("not base64") << data << QStringLiteral("%%%%") << true << int(UpdateSignature::Verdict::badSignature);
        // Four Base64 characters give three bytes, while a signature has 64. The length has to be
        // checked before libsodium reads the buffer.
        QTest::newRow("too short") << data << QStringLiteral("c2ln") << true << int(UpdateSignature::Verdict::badSignature);
        // Without a key even a good signature does not count: the check refuses instead of letting
        // the file through.
        QTest::newRow("no key") << data << good << false << int(UpdateSignature::Verdict::noPublicKey);
    }
    void signatureVerdicts()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, signature);
        QFETCH(bool, withKey);
        QFETCH(int, verdict);
        const std::optional<QByteArray> key = withKey ? std::optional<QByteArray>(m_keys.publicKey) : std::nullopt;
        QCOMPARE(int(UpdateSignature::verify(data, signature, key)), verdict);
    }

    void publicKeySetting()
    {
        QCOMPARE(UpdateSignature::publicKey(), std::optional<QByteArray>(m_keys.publicKey));
        // Covers the key from init until the end of this test. Sixteen Base64 characters give
        // twelve bytes, too few for a key of 32, so the setting counts as no key.
        testbed::ScopedEnv shortKey("ORVEL_UPDATE_PUBLIC_KEY", QByteArray(16, 'A'));
        QVERIFY(!UpdateSignature::publicKey());
    }

    void goodSignatureReplacesTheAppImage()
    {
        // The older release in the same feed must not be offered or get in the way of the newer
        // one.
        serveFeed({release(), {QStringLiteral("1.9"), url(QStringLiteral("/old.AppImage"))}});
        // Connected before the check, since the signal is sent while check runs.
        QSignalSpy offered(m_updater.get(), &DirectUpdater::updateAvailable);
        check();
        QCOMPARE(m_updater->state(), DirectUpdater::State::available);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(m_updater->offeredUpdate()->displayVersion, QStringLiteral("2.1.0 (beta)"));
        QCOMPARE(m_updater->installMode(), DirectUpdater::InstallMode::replaceAppFile);
        const auto events = m_analytics->events();
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(events.front().event, analytics::AnalyticsEvent::updatePromptShown);
        // The event names the running version by its number and the offered one by its display
        // text, hence "(beta)" on one side only.
        QCOMPARE(events.front().parameters->value(QStringLiteral("from_version")), analytics::AnalyticsValue(QStringLiteral("2.0.0")));
        QCOMPARE(events.front().parameters->value(QStringLiteral("to_version")), analytics::AnalyticsValue(QStringLiteral("2.1.0 (beta)")));

        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::readyToInstall);
        QCOMPARE(appFileContent(), m_oldApp); // nothing replaced before the user installs
        m_updater->installUpdate();
        QCOMPARE(m_updater->state(), DirectUpdater::State::installed);
        QCOMPARE(appFileContent(), m_release);
        // The downloaded bytes carry no file rights of their own, so the execute right has to be
        // put on the new file or the app could not be started again.
        QVERIFY(QFileInfo(m_appFile).permissions() & QFileDevice::ExeOwner);
    }

    // The downloads column tells when a refusal falls. What the feed and the settings already
    // show, a missing signature or key, is refused before anything is fetched; a wrong signature
    // can only be found with the bytes at hand.
    void refusedUpdates_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("releaseSignature");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<bool>("downloads");
        QTest::addColumn<int>("verdict");
        const QString file = m_keys.sign(m_release);
        const QString bound = m_keys.signRelease(QStringLiteral("2.1.0"), m_release);
        QTest::newRow("bad signature") << m_keys.sign("other bytes") << bound << true << true
                                       << int(UpdateSignature::Verdict::badSignature);
        QTest::newRow("another key's") << KeyPair().sign(m_release) << bound << true << true
                                       << int(UpdateSignature::Verdict::badSignature);
        // Readable Base64, but too short to be a signature, so it is judged wrong and not missing.
        QTest::newRow("malformed signature") << QStringLiteral("bm90IGEgc2lnbmF0dXJl") << bound << true << true
                                             << int(UpdateSignature::Verdict::badSignature);
        QTest::newRow("missing signature") << QString() << bound << true << false << int(UpdateSignature::Verdict::missingSignature);
        QTest::newRow("no public key set") << file << bound << false << false << int(UpdateSignature::Verdict::noPublicKey);
        // The file's signature alone does not say which version the file is.
        QTest::newRow("only the file's signature") << file << QString() << true << false
                                                   << int(UpdateSignature::Verdict::unboundVersion);
        // The file's own signature is good here. Only the hash in the signed statement belongs to
        // other bytes, so the version is not proven for this file.
        QTest::newRow("version signed for other bytes")
            << file << m_keys.signRelease(QStringLiteral("2.1.0"), "other bytes") << true << true
            << int(UpdateSignature::Verdict::wrongVersion);
        // A statement by a foreign key is worth as little as one for another version, and both
        // give the same verdict.
        QTest::newRow("version signed by another key") << file << KeyPair().signRelease(QStringLiteral("2.1.0"), m_release)
                                                       << true << true << int(UpdateSignature::Verdict::wrongVersion);
    }
    void refusedUpdates()
    {
        QFETCH(QString, signature);
        QFETCH(QString, releaseSignature);
        QFETCH(bool, withKey);
        QFETCH(bool, downloads);
        QFETCH(int, verdict);
        // Replaces the key from init for this row only; an empty value is how a build without a
        // key looks to the updater.
        testbed::ScopedEnv key("ORVEL_UPDATE_PUBLIC_KEY", withKey ? m_keys.publicKey.toBase64() : QByteArray());
        FeedItem item = release();
        item.signature = signature;
        item.releaseSignature = releaseSignature;
        serveFeed({item});
        check();
        // A check does not judge signatures, so the release is offered at first and the refusal
        // comes when the user accepts.
        QCOMPARE(m_updater->state(), DirectUpdater::State::available);
        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::failed);
        QCOMPARE(m_updater->failure(), UpdateSignature::refusal(UpdateSignature::Verdict(verdict)));
        QVERIFY(!m_updater->failure().isEmpty());
        QCOMPARE(m_web->paths("GET").contains("/Orvel-2.1.AppImage"), downloads);
        m_updater->installUpdate(); // not ready: does nothing
        QCOMPARE(appFileContent(), m_oldApp);
    }

    // The old release's own feed entry, signatures and all, relabelled: the reproduction of a
    // downgrade through the feed.
    void anOldSignedReleaseLabelledNewerIsRefused()
    {
        // Differs from the installed program too, so the last comparison would notice if this
        // build had been put in place.
        const QByteArray old = m_oldApp + "old build\n";
        m_web->setRoute("/Orvel-1.9.AppImage", {200, old, {}});
        FeedItem item {QStringLiteral("99.0"), url(QStringLiteral("/Orvel-1.9.AppImage")), m_keys.sign(old), old.size()};
        // The statement is genuine but names 1.9, while the feed entry says 99.0. The two are
        // compared, and the label loses.
        item.releaseSignature = m_keys.signRelease(QStringLiteral("1.9"), old);
        serveFeed({item});
        check();
        // By its label the release is newer than 2.0.0, so it is offered; only the signed
        // statement can stop it.
        QCOMPARE(m_updater->offeredUpdate()->version, QVersionNumber(99, 0));
        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::failed);
        QCOMPARE(m_updater->failure(), UpdateSignature::refusal(UpdateSignature::Verdict::wrongVersion));
        m_updater->installUpdate();
        QCOMPARE(appFileContent(), m_oldApp);
    }

    // Without a running version to compare with, nothing counts as newer.
    void nothingInstalledOverAnUnknownVersion()
    {
        // Leaves the version empty and keeps the other two values, so the updater runs without a
        // number of its own.
        MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), QString(), QStringLiteral("200")});
        serveFeed({release()});
        check();
        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::failed);
        QCOMPARE(m_updater->failure(), UpdateSignature::refusal(UpdateSignature::Verdict::notNewer));
        // The refusal comes before the download, since no content of the file could change it.
        QVERIFY(!m_web->paths("GET").contains("/Orvel-2.1.AppImage"));
    }

    // scripts/sign-release makes the key and both signatures the updater checks.
    void aReleaseSignedByTheScriptInstalls()
    {
        const QString script = qEnvironmentVariable("ORVEL_SOURCE_DIR") + QStringLiteral("/scripts/sign-release");
        const QString keyFile = m_home->path() + QStringLiteral("/release.key");
        const QString file = m_home->path() + QStringLiteral("/Orvel-2.1.AppImage");
        QFile release(file);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.write(m_release);
        release.close();
        // Runs the script with python3 and returns what it prints, without the line end. A failed
        // run only leaves a warning here; the checks on the returned text then end the test.
        const auto run = [&script](const QStringList& arguments) {
            QProcess process;
            process.start(QStringLiteral("python3"), QStringList {script} + arguments);
            process.waitForFinished(testbed::kPatienceMs);
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
                qWarning("%s", process.readAllStandardError().constData());
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        };
        const QString publicKey = run({QStringLiteral("new-key"), keyFile});
        // Qt keeps the rights of group and others in the low two hex digits, so the mask 0x0077
        // picks out just these. None may be set on a file with a secret key.
        QCOMPARE(QFileInfo(keyFile).permissions() & 0x0077, QFileDevice::Permissions());
        const testbed::ScopedEnv key("ORVEL_UPDATE_PUBLIC_KEY", publicKey.toLatin1());
        QVERIFY(UpdateSignature::publicKey());
        // The script prints attributes ready to be put into the enclosure tag, the version among
        // them.
        const QString attributes = run({QStringLiteral("sign"), keyFile, QStringLiteral("2.1.0"), file});
        QVERIFY2(attributes.contains(QStringLiteral(" orvel:releaseSignature=\"")), qPrintable(attributes));

        const auto serveSignedAs = [&](const QString& version) {
            QString signedAttributes = attributes;
            // Changes only the version in the printed text and leaves both signatures as they were
            // made for 2.1.0.
            signedAttributes.replace(QStringLiteral("orvel:version=\"2.1.0\""), QStringLiteral("orvel:version=\"%1\"").arg(version));
            m_web->setRoute("/appcast.xml",
                            {200,
                             QStringLiteral("<rss xmlns:orvel='%1'><channel><item><enclosure url='%2' %3/></item></channel></rss>")
                                 .arg(Appcast::xmlNamespace, url(QStringLiteral("/Orvel-2.1.AppImage")), signedAttributes)
                                 .toUtf8(),
                             {}});
            m_defaults->set(DirectFeeds::chosenKey, url(QStringLiteral("/appcast.xml")));
        };
        // 2.2 is newer and the file is the signed one, but the statement names 2.1.0, so accepting
        // it fails.
        serveSignedAs(QStringLiteral("2.2"));
        check();
        accept();
        QCOMPARE(m_updater->failure(), UpdateSignature::refusal(UpdateSignature::Verdict::wrongVersion));
        // Clears the failed attempt, so the second round starts with a fresh check and not from
        // the failure.
        m_updater->dismiss();

        serveSignedAs(QStringLiteral("2.1.0"));
        check();
        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::readyToInstall);
        m_updater->installUpdate();
        QCOMPARE(appFileContent(), m_release);
    }

    void incompleteDownloadRefused()
    {
        FeedItem item = release();
        // The release has 25 bytes and the feed promises 35. Both signatures are good, so the size
        // alone has to cause the refusal.
        item.length = m_release.size() + 10;
        serveFeed({item});
        check();
        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::failed);
        QCOMPARE(appFileContent(), m_oldApp);
    }

    void downloadRedirectedToPlainHttpRefused()
    {
        // The download address in the feed is https, so the item is kept and offered; the rule has
        // to hold again for the address the server redirects to.
        m_web->setRoute("/Orvel-2.1.AppImage", {302, {}, QByteArrayLiteral("http://127.0.0.1:1/Orvel-2.1.AppImage")});
        serveFeed({release()});
        check();
        accept();
        QCOMPARE(m_updater->state(), DirectUpdater::State::failed);
        QCOMPARE(appFileContent(), m_oldApp);
    }

    void installedFromPackageOpensDownloadPage_data()
    {
        QTest::addColumn<QString>("itemLink");
        QTest::addColumn<QString>("expected");
        const QString builtIn = DownloadPages::builtIn().toString();
        QTest::newRow("the release's page") << QStringLiteral("https://orvel.example/download/2.1") << QStringLiteral("https://orvel.example/download/2.1");
        // An item without a link of its own uses the one of the channel.
        QTest::newRow("the channel's page") << QString() << QStringLiteral("https://orvel.example/download");
        // Host names ignore case and QUrl lower-cases them, while the path stays as it is. The
        // host is allowed because it is listed itself, not because it lies under the other one.
        QTest::newRow("the other allowed host, any case")
            << QStringLiteral("https://Download.Orvel.Example/linux") << QStringLiteral("https://download.orvel.example/linux");
        // Pages elsewhere give way to the site's own.
        QTest::newRow("another site") << QStringLiteral("https://orvel-security-fix.example.net/Orvel-setup.sh") << builtIn;
        // Listed hosts are compared as whole names: neither a name below one nor a longer one that
        // begins with it is accepted.
        QTest::newRow("a host under an allowed one") << QStringLiteral("https://evil.orvel.example/") << builtIn;
        QTest::newRow("an allowed name inside another host") << QStringLiteral("https://orvel.example.net/") << builtIn;
    }
    void installedFromPackageOpensDownloadPage()
    {
        QFETCH(QString, itemLink);
        QFETCH(QString, expected);
        // Without this variable the app does not run from an AppImage, so there is no file that
        // the updater could replace.
        qunsetenv("APPIMAGE");
        FeedItem item = release();
        item.link = itemLink;
        serveFeed({item}, QStringLiteral("https://orvel.example/download"));
        check();
        QCOMPARE(m_updater->installMode(), DirectUpdater::InstallMode::openDownloadPage);
        // In this mode accepting means opening the page: nothing is downloaded, and the updater
        // has no step left and goes back to idle.
        accept();
        QCOMPARE(m_opened, QList<QUrl> {QUrl(expected)});
        QCOMPARE(m_updater->state(), DirectUpdater::State::idle);
        QVERIFY(!m_web->paths("GET").contains("/Orvel-2.1.AppImage"));
    }

    // A file is replaced only when the variable gives the absolute path of an existing regular
    // file; otherwise the user is sent to the download page.
    void appFileOfAnotherKindIsNotReplaced_data()
    {
        QTest::addColumn<QString>("appImage");
        QTest::newRow("relative path") << QStringLiteral("Orvel.AppImage");
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/Orvel.AppImage");
        QTest::newRow("a folder") << QStringLiteral("/tmp");
    }
    void appFileOfAnotherKindIsNotReplaced()
    {
        QFETCH(QString, appImage);
        // The updater already exists with a good path from init, so the mode has to be worked out
        // anew at each question.
        qputenv("APPIMAGE", appImage.toUtf8());
        QCOMPARE(m_updater->installMode(), DirectUpdater::InstallMode::openDownloadPage);
    }

    // A user who asked gets an answer, while a check in the background stays quiet and ends in
    // idle.
    void nothingNewer_data()
    {
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<int>("state");
        QTest::newRow("user's check") << true << int(DirectUpdater::State::upToDate);
        QTest::newRow("quiet check") << false << int(DirectUpdater::State::idle);
    }
    void nothingNewer()
    {
        QFETCH(bool, userInitiated);
        QFETCH(int, state);
        FeedItem same = release();
        // Equal to the running version, which is not enough: an update has to be above it. The
        // other item is older.
        same.version = QStringLiteral("2.0.0");
        serveFeed({same, {QStringLiteral("1.0"), url(QStringLiteral("/old.AppImage"))}});
        check(userInitiated);
        QCOMPARE(int(m_updater->state()), state);
        // The prompt event belongs to an offer, so a check without one must not report anything.
        QVERIFY(m_analytics->events().empty());
    }

    void unreadableFeed_data()
    {
        QTest::addColumn<bool>("userInitiated");
        QTest::addColumn<int>("state");
        QTest::newRow("user's check: told") << true << int(DirectUpdater::State::checkFailed);
        QTest::newRow("quiet check: silent") << false << int(DirectUpdater::State::idle);
    }
    void unreadableFeed()
    {
        QFETCH(bool, userInitiated);
        QFETCH(int, state);
        // The feed breaks off inside an item. The server answers with 200, so it is the reading
        // that fails and not the transfer.
        m_web->setRoute("/appcast.xml", {200, "<rss><channel><item>", {}});
        m_defaults->set(DirectFeeds::chosenKey, url(QStringLiteral("/appcast.xml")));
        // Made before the check so that it sees the change of state it has to show.
        UpdatePromptDialog prompt(*m_updater);
        check(userInitiated);
        QCOMPARE(int(m_updater->state()), state);
        // A check that failed says so: nothing was being installed.
        if (userInitiated) {
            auto* title = qobject_cast<QLabel*>(ui::findByIdentifier(&prompt, QStringLiteral("update.title")));
            QCOMPARE(title->text(), QStringLiteral("Orvel could not check for updates"));
            QVERIFY(m_updater->failure().startsWith(QStringLiteral("The update feed could not be read")));
        }
    }

    void feedAddressNeverPlainHttp()
    {
        // Stored settings may hold an address without encryption. It is not used; the updater
        // still gives an address, but an https one.
        m_defaults->set(DirectFeeds::chosenKey, QStringLiteral("http://127.0.0.1:1/appcast.xml"));
        const std::optional<QString> feed = m_updater->feedURLString();
        QVERIFY(feed);
        QVERIFY(feed->startsWith(QLatin1String("https://")));
        // An https choice is used exactly as it was stored.
        m_defaults->set(DirectFeeds::chosenKey, url(QStringLiteral("/appcast.xml")));
        QCOMPARE(m_updater->feedURLString(), std::optional<QString>(url(QStringLiteral("/appcast.xml"))));
    }

    // Dismissing has to clear the offer along with the state, because accepting later works from
    // the offer.
    void dismissDropsTheOffer()
    {
        serveFeed({release()});
        check();
        m_updater->dismiss();
        QCOMPARE(m_updater->state(), DirectUpdater::State::idle);
        QVERIFY(!m_updater->offeredUpdate());
        accept(); // nothing offered any more
        QVERIFY(!m_web->paths("GET").contains("/Orvel-2.1.AppImage"));
    }

    void promptFollowsTheUpdater()
    {
        serveFeed({release()});
        UpdatePromptDialog prompt(*m_updater);
        // Widgets are found by their accessibility identifiers, so the test does not depend on the
        // layout or on the wording.
        const auto label = [&prompt](const char* id) {
            return qobject_cast<QLabel*>(ui::findByIdentifier(&prompt, QString::fromLatin1(id)));
        };
        auto* primary = qobject_cast<QPushButton*>(ui::findByIdentifier(&prompt, QStringLiteral("update.primary")));
        auto* secondary = qobject_cast<QPushButton*>(ui::findByIdentifier(&prompt, QStringLiteral("update.secondary")));
        QVERIFY(label("update.title") && label("update.message") && primary && secondary);
        // The message contains the display version, which comes from the feed. As plain text it is
        // shown literally, even if it held markup.
        QCOMPARE(label("update.message")->textFormat(), Qt::PlainText);

        check();
        prompt.show();
        QVERIFY(label("update.message")->text().contains(QStringLiteral("2.1.0 (beta)")));
        QVERIFY(primary->isVisible() && secondary->isVisible());
        // The one button changes its task with the state: it downloads, then installs, then
        // closes. The three clicks of this test follow that order.
        primary->click(); // download and verify
        // The click returns at once and the download goes on in the event loop, so the state has
        // to be waited for. Installing, below, is finished when the click returns.
        QTRY_COMPARE(m_updater->state(), DirectUpdater::State::readyToInstall);
        QVERIFY(label("update.title")->text().contains(QStringLiteral("ready to install")));
        primary->click(); // install
        QCOMPARE(m_updater->state(), DirectUpdater::State::installed);
        QCOMPARE(appFileContent(), m_release);
        // After the installation only the confirmation is left, so there is nothing to put off.
        QVERIFY(!secondary->isVisible());
        primary->click(); // OK
        QCOMPARE(m_updater->state(), DirectUpdater::State::idle);
        QVERIFY(prompt.isHidden());
    }

    void promptShowsTheRefusal()
    {
        FeedItem item = release();
        // Only the signature of the file is spoilt; the signed version stays good, so the verdict
        // can only be the one for a bad signature.
        item.signature = m_keys.sign("other bytes");
        serveFeed({item});
        UpdatePromptDialog prompt(*m_updater);
        check();
        prompt.show();
        auto* primary = qobject_cast<QPushButton*>(ui::findByIdentifier(&prompt, QStringLiteral("update.primary")));
        auto* message = qobject_cast<QLabel*>(ui::findByIdentifier(&prompt, QStringLiteral("update.message")));
        primary->click();
        QTRY_COMPARE(m_updater->state(), DirectUpdater::State::failed);
        // The dialog shows the refusal text unchanged, the same one that the updater gives as its
        // failure.
        QCOMPARE(message->text(), UpdateSignature::refusal(UpdateSignature::Verdict::badSignature));
        QCOMPARE(appFileContent(), m_oldApp);
    }

    void startAndMenuCheck()
    {
        serveFeed({release()});
        // The service lists the test feed, so the refresh keeps choosing it.
        m_service.overrideEndpoint(QStringLiteral("/networkprefs/"),
                                   testbed::EndpointOverride::json(200, {{QStringLiteral("mac_appcast"),
                                                                           QJsonArray {url(QStringLiteral("/appcast.xml"))}}}));
        QAction* action = CheckForUpdatesCommand::makeAction(*m_updater, m_updater.get());
        QCOMPARE(action->text(), L10n(QStringLiteral("menuCheckForUpdates"), l10n::direct));
        QVERIFY(!action->isEnabled()); // not before the updater runs
        QSignalSpy offered(m_updater.get(), &DirectUpdater::updateAvailable);
        m_updater->start();
        QVERIFY(action->isEnabled());
        QVERIFY(offered.wait(testbed::kPatienceMs)); // the quiet check at start found the release
        m_updater->dismiss();

        // A second start must not check again. The request count below would be three if it did.
        m_updater->start(); // once only
        // The updater cannot take a new check while one is still ending, and a trigger in that
        // moment would be lost.
        QTRY_VERIFY(m_updater->canCheckForUpdates());
        action->trigger();
        QVERIFY(offered.wait(testbed::kPatienceMs));
        // One request comes from the start and one from the menu.
        QCOMPARE(m_service.requests(QStringLiteral("/networkprefs/")).size(), 2);
        const auto events = m_analytics->events();
        QVERIFY(std::any_of(events.begin(), events.end(), [](const auto& reported) {
            return reported.event == analytics::AnalyticsEvent::menuItemPressed;
        }));
    }

    void footerButtonFollowsTheUpdater()
    {
        serveFeed({release()});
        m_service.overrideEndpoint(QStringLiteral("/networkprefs/"),
                                   testbed::EndpointOverride::json(200, {{QStringLiteral("mac_appcast"),
                                                                           QJsonArray {url(QStringLiteral("/appcast.xml"))}}}));
        KitThemes themes;
        CheckForUpdatesFooterButton button(*m_updater, themes.dark);
        QCOMPARE(button.text(), L10n(QStringLiteral("menuCheckForUpdates"), l10n::direct));
        // Before the updater runs it cannot check: the button is disabled and a press does nothing.
        QVERIFY(!button.isEnabled());
        button.click();
        // Gives a request that should not happen time to arrive; without the wait the count of
        // zero would prove little.
        QTest::qWait(100);
        QCOMPARE(m_service.requests(QStringLiteral("/networkprefs/")).size(), 0);
        QSignalSpy offered(m_updater.get(), &DirectUpdater::updateAvailable);
        m_updater->start();
        // The quiet check at start has to finish first, so that the next signal can only come from
        // the press below.
        QVERIFY(offered.wait(testbed::kPatienceMs));
        m_updater->dismiss();
        // Enabled again as soon as the updater can check, and a press checks.
        QTRY_VERIFY(button.isEnabled());
        button.click();
        QVERIFY(offered.wait(testbed::kPatienceMs));
        // The start and the second press make one request each; the press on the disabled button
        // adds none.
        QCOMPARE(m_service.requests(QStringLiteral("/networkprefs/")).size(), 2);
    }
};

// The prompt and the footer button are widgets, so this program needs a full application and not
// only an event loop.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
