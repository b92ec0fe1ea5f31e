/*
 * Checks the guard that keeps one copy of the program running per user: the first start takes a
 * lock and a local socket, and later starts send it their links and leave. A request is lines of
 * text, "activate", optional "url" lines and "end", and the answer is "ok". The primary answers
 * from the event loop of the test's thread, so a later start, whose claim() blocks, runs on a
 * second thread while the test keeps that loop turning. Raw clients, planted files and a fake
 * clock play the broken, foreign, dead and slow peers.
 */
#include "instance/SingleInstance.h"

#include "platform/Clock.h"
#include "platform/ProviderSocket.h"

#include "support/DescriptorLimit.h"
#include "support/LocalSocketFlood.h"
#include "support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSysInfo>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// A later start as a raw client, so the test controls every byte.
struct Client {
    QLocalSocket socket;
    QByteArray reply;

    // Connecting to a listening local socket normally succeeds before the server accepts, so tests
    // can write right after this. The handler captures this object, which therefore has to stay
    // where it was made.
    explicit Client(const QString& path)
    {
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] { reply += socket.readAll(); });
        socket.connectToServer(path);
    }
    // A connection that never came about counts as closed too, so the tests also check what was
    // received.
    bool closed() const { return socket.state() == QLocalSocket::UnconnectedState; }
};

// The same socket for plain system calls, where a test needs a state QLocalSocket would not leave
// behind.
sockaddr_un instanceAddress()
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
    // There is no length check: the path has to be shorter than sun_path, 108 bytes on Linux. The
    // struct starts zeroed, which supplies the terminating null.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

// Points XDG_RUNTIME_DIR at a private folder whose path leaves no room for the instance socket's.
void useLongRuntimeFolder(const testbed::TestHome& home)
{
    // The 100 letters leave 8 of the 108 bytes of a socket address, and "/orvel/" alone takes 7 of
    // them, before the home's own path and the socket's name.
    const QString runtime = home.runtimeDir() + QLatin1Char('/') + QString(100, QLatin1Char('r'));
    QVERIFY(QDir().mkdir(runtime));
    // Runtime folders are meant to be open to their owner alone, so the length is the one thing
    // unusual about this one.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

// The folder a start of the old days would have used for a long runtime folder: a name anyone can
// work out, so another user may have made it first.
QString guessableFolder()
{
    // Reads the variable as it is now, so useLongRuntimeFolder() has to run first.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR") + "/orvel";
    // Four bytes of the hash give eight hex digits, whereas mkdtemp fills in six characters, so
    // the two kinds of name cannot be mistaken for each other.
    return QStringLiteral("/tmp/orvel-%1-%2")
        .arg(::geteuid())
        .arg(QString::fromLatin1(QCryptographicHash::hash(runtime, QCryptographicHash::Sha256).left(4).toHex()));
}

bool isPrivateFolderOfOurs(const QString& path)
{
    struct stat folder {};
    // lstat does not follow links, so a link fails the folder check even if it points to a private
    // folder of ours. The mode has to be exactly 0700.
    return ::lstat(QFile::encodeName(path).constData(), &folder) == 0 && S_ISDIR(folder.st_mode)
        && folder.st_uid == ::geteuid() && (folder.st_mode & 0777) == 0700;
}

// QUrl puts scheme and host in lower case, so the second link compares by its parsed form,
// whatever its capitals were on the way.
const QList<QUrl> kLinks {QUrl(QStringLiteral("orvel://quantum-safe")), QUrl(QStringLiteral("ORVEL://Quantum-Safe?from=mail"))};
}

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstStartIsThePrimary();
    void clientsAreServedSideBySide();
    void laterStartHandsItsLinksOver();
    void linksThatDoNotFitStayBehind_data();
    void linksThatDoNotFitStayBehind();
    void aPrimaryThatDoesNotAnswerKeepsLaterStartsOut();
    void aFolderOfOurOwnStandsInForTheRuntimeFolder_data();
    void aFolderOfOurOwnStandsInForTheRuntimeFolder();
    void placesOthersCouldHaveTakenAreNeverUsed_data();
    void placesOthersCouldHaveTakenAreNeverUsed();
    void otherUsersAreRefused();
    void malformedRequestsAreDropped_data();
    void malformedRequestsAreDropped();
    void stalledPeersAreDropped();
    void aSocketLeftByAnInstanceThatIsGoneIsReplaced();
    void aLockLeftByAnInstanceThatIsGoneIsTaken();
    void aSocketThatCannotBeOpenedLeavesNoLock();
    void floodsAndShortagesLeaveThePrimaryInCharge();
    void socketAndLockGoWithThePrimary();
    void urlsFromArguments_data();
    void urlsFromArguments();

private:
    std::unique_ptr<testbed::TestHome> m_home;
    // The time a primary allows a peer runs on this clock and stands still until a test advances
    // it.
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
};

void TestSingleInstance::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    m_clock = std::make_unique<platform::ScopedFakeClock>();
}

void TestSingleInstance::cleanup()
{
    // The expected user is process-wide; left at another user's id, it would have the clients of
    // later tests refused.
    platform::ProviderSocket::setExpectedPeerUidForTesting(std::nullopt);
    m_clock.reset();
    m_home.reset();
}

void TestSingleInstance::firstStartIsThePrimary()
{
    SingleInstance instance;
    // A common mask that leaves files readable to others. The private modes checked below must
    // then come from the guard itself and not from a strict mask of whoever runs the tests.
    const mode_t mask = ::umask(022);
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
    ::umask(mask);
    QVERIFY(SingleInstance::socketPath().startsWith(m_home->runtimeDir() + QStringLiteral("/orvel/")));
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(m_home->runtimeDir() + QStringLiteral("/orvel")).constData(), &folder), 0);
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));
    struct stat socket {};
    QCOMPARE(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &socket), 0);
    QVERIFY(S_ISSOCK(socket.st_mode));
    // Just the bits for group and others matter on the socket; the lock's mode is compared in
    // full.
    QCOMPARE(socket.st_mode & 077, mode_t(0));
    struct stat lock {};
    // lstat looks at the entry itself, so a link in the lock's place would not pass for the file
    // it points to.
    QCOMPARE(::lstat(QFile::encodeName(SingleInstance::lockPath()).constData(), &lock), 0);
    QCOMPARE(lock.st_mode & 0777, mode_t(0600));
}

// Two connections are open at once and their requests overlap, so what has been read has to be
// kept per connection.
void TestSingleInstance::clientsAreServedSideBySide()
{
    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    QSignalSpy links(&instance, &SingleInstance::urlsReceived);

    Client first(SingleInstance::socketPath());
    Client second(SingleInstance::socketPath());
    QVERIFY(first.socket.waitForConnected(testbed::kPatienceMs) && second.socket.waitForConnected(testbed::kPatienceMs));
    // The first sends half its request, the second all of its own, then the first the rest.
    first.socket.write("activate\nurl orvel://quantum-safe\n");
    first.socket.flush();
    // Gives the primary time to read the first half before the second client speaks.
    QTest::qWait(20);
    second.socket.write("activate\nend\n");
    QTRY_COMPARE(second.reply, QByteArray("ok\n"));
    QCOMPARE(activations.count(), 1);
    // A request without links raises the window and emits no urlsReceived.
    QCOMPARE(links.count(), 0);
    QVERIFY(first.reply.isEmpty());

    first.socket.write("url ORVEL://Quantum-Safe?from=mail\nend\n");
    QTRY_COMPARE(first.reply, QByteArray("ok\n"));
    QCOMPARE(activations.count(), 2);
    // The link sent before the pause and the one after it arrive together, in one signal and in
    // order.
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).value<QList<QUrl>>(), kLinks);
}

void TestSingleInstance::laterStartHandsItsLinksOver()
{
    SingleInstance primary;
    QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    QSignalSpy links(&primary, &SingleInstance::urlsReceived);

    // The later start blocks as the real one does, so it runs beside this thread's event loop.
    QList<QUrl> given = kLinks;
    // A foreign link is left out by the later start itself. Sent along, it would make the primary
    // drop the whole request, as malformedRequestsAreDropped() shows.
    given.append(QUrl(QStringLiteral("https://example.com/")));
    // The instance is created and used on the second thread, and the links are copied into the
    // lambda, so the two threads share no objects of the test.
    auto later = std::async(std::launch::async, [given] {
        SingleInstance instance;
        return instance.claim(given);
    });
    // Polls the future while the event loop turns. Calling get() at once would stop the loop the
    // primary answers from, and the later start would end as unreachable.
    QTRY_VERIFY(later.wait_for(0s) == std::future_status::ready);
    QCOMPARE(later.get(), SingleInstance::Role::handedOver);
    QCOMPARE(activations.count(), 1);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.at(0).at(0).value<QList<QUrl>>(), kLinks);

    // Without links the window is still raised.
    auto plain = std::async(std::launch::async, [] {
        SingleInstance instance;
        return instance.claim({});
    });
    QTRY_VERIFY(plain.wait_for(0s) == std::future_status::ready);
    QCOMPARE(plain.get(), SingleInstance::Role::handedOver);
    QCOMPARE(activations.count(), 2);
    // Still 1: an empty list of links is not announced.
    QCOMPARE(links.count(), 1);
}

// The primary reads requests up to maximumRequestBytes: a later start hands over the links that fit
// and leaves the others behind, and the window is raised either way.
void TestSingleInstance::linksThatDoNotFitStayBehind_data()
{
    QTest::addColumn<QList<QUrl>>("given");
    QTest::addColumn<QList<QUrl>>("handed");
    // "activate\n", "url " and the link and "\n", "end\n": 18 bytes around the link.
    const auto sized = [](qsizetype bytes) {
        const QString start = QStringLiteral("orvel://quantum-safe?pad=");
        return QUrl(start + QString(bytes - start.size(), QLatin1Char('x')));
    };
    // 9 bytes for "activate\n", 5 around the link and 4 for "end\n" make 18, so this request is
    // exactly maximumRequestBytes long; with 17 it is one byte over.
    const QUrl filling = sized(SingleInstance::maximumRequestBytes - 18);
    const QUrl overflowing = sized(SingleInstance::maximumRequestBytes - 17);
    QTest::newRow("a link that fills the request") << QList<QUrl> {filling} << QList<QUrl> {filling};
    QTest::newRow("a link one byte too long") << QList<QUrl> {overflowing} << QList<QUrl> {};
    // The long link is skipped and does not end the list: the short one behind it is still handed
    // over.
    QTest::newRow("a long link among short ones") << QList<QUrl> {kLinks.at(0), sized(20000), kLinks.at(1)} << kLinks;
}

void TestSingleInstance::linksThatDoNotFitStayBehind()
{
    QFETCH(QList<QUrl>, given);
    QFETCH(QList<QUrl>, handed);
    SingleInstance primary;
    QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    QSignalSpy links(&primary, &SingleInstance::urlsReceived);

    auto later = std::async(std::launch::async, [given] {
        SingleInstance instance;
        const SingleInstance::Role role = instance.claim(given);
        // The number of links left out is read on the second thread, since the instance is gone
        // once the lambda returns.
        return std::make_pair(role, instance.linksLeftOut());
    });
    QTRY_VERIFY(later.wait_for(0s) == std::future_status::ready);
    const auto [role, leftOut] = later.get();
    QCOMPARE(role, SingleInstance::Role::handedOver);
    // In the row with the long link among short ones, three are given and two handed over, which
    // leaves 1.
    QCOMPARE(leftOut, given.size() - handed.size());
    QCOMPARE(activations.count(), 1);
    // If nothing fitted, there was no urlsReceived at all, and the empty spy stands for an empty
    // list.
    QCOMPARE(links.isEmpty() ? QList<QUrl>() : links.at(0).at(0).value<QList<QUrl>>(), handed);
}

// A primary that holds the lock but does not answer (its event loop is stuck) keeps a later start
// from running beside it: the later start gives up after claimTimeoutMs and says why.
void TestSingleInstance::aPrimaryThatDoesNotAnswerKeepsLaterStartsOut()
{
    SingleInstance primary;
    QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
    QElapsedTimer waited;
    waited.start();
    auto later = std::async(std::launch::async, [] {
        SingleInstance instance;
        const SingleInstance::Role role = instance.claim(kLinks);
        return std::make_pair(role, instance.errorString());
    });
    // The blocking get() is the point here: the system still queues the connection on the
    // listening socket, but nobody reads the request or replies.
    const auto [role, error] = later.get(); // this thread's event loop stays still meanwhile
    QCOMPARE(role, SingleInstance::Role::unreachable);
    QVERIFY2(error.contains(QStringLiteral("does not answer")), qPrintable(error));
    // The later start's own limit is claimTimeoutMs; requestTimeoutMs is added as room for a slow
    // machine.
    QVERIFY(waited.elapsed() < SingleInstance::claimTimeoutMs + SingleInstance::requestTimeoutMs);
}

// A runtime folder too long for the socket's path, or none at all, moves the socket and its lock
// to a folder made for us (mkdtemp) and recorded where only we write; the guard works as before
// and every later start finds the same folder.
void TestSingleInstance::aFolderOfOurOwnStandsInForTheRuntimeFolder_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("runtime folder too long") << true;
    QTest::newRow("no runtime folder") << false;
}

void TestSingleInstance::aFolderOfOurOwnStandsInForTheRuntimeFolder()
{
    QFETCH(bool, runtimeFolder);
    if (runtimeFolder)
        useLongRuntimeFolder(*m_home);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    QString folder;
    {
        SingleInstance primary;
        QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
        folder = QFileInfo(SingleInstance::socketPath()).path();
        // The six characters at the end are those mkdtemp chose. The anchors rule out the longer
        // name of guessableFolder().
        QVERIFY2(QRegularExpression(QStringLiteral("^/tmp/orvel-%1-\\w{6}$").arg(::geteuid())).match(folder).hasMatch(),
                 qPrintable(folder));
        QVERIFY(isPrivateFolderOfOurs(folder));
        QSignalSpy links(&primary, &SingleInstance::urlsReceived);
        auto later = std::async(std::launch::async, [] {
            SingleInstance instance;
            return instance.claim(kLinks);
        });
        QTRY_VERIFY(later.wait_for(0s) == std::future_status::ready);
        QCOMPARE(later.get(), SingleInstance::Role::handedOver);
        QCOMPARE(links.count(), 1);
    }
    // The next start after this one ended uses the same folder.
    QCOMPARE(QFileInfo(SingleInstance::socketPath()).path(), folder);
    // Removing a folder works only when it is empty, so this also shows that the socket and the
    // lock are gone. The folder lies in /tmp, outside the test's home.
    QVERIFY(QDir().rmdir(folder));
}

// What another user could have made before us (the name a start once worked out from the runtime
// folder, taken by a link or by a folder open to others), and the recorded folder turned into
// something else, never hold the guard: a fresh folder of our own does, and a later start finds it.
void TestSingleInstance::placesOthersCouldHaveTakenAreNeverUsed_data()
{
    QTest::addColumn<QString>("taken");
    QTest::newRow("guessable name taken by a link") << "guessable link";
    QTest::newRow("guessable name taken by an open folder") << "guessable open";
    QTest::newRow("recorded folder replaced by a link") << "recorded link";
    QTest::newRow("recorded folder opened to others") << "recorded open";
    QTest::newRow("record naming another folder") << "record elsewhere";
}

void TestSingleInstance::placesOthersCouldHaveTakenAreNeverUsed()
{
    QFETCH(QString, taken);
    useLongRuntimeFolder(*m_home);
    // Mode 0707: the folder still belongs to us, but others may write to it, which is enough to
    // rule it out.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
        | QFile::ExeOther;
    QString planted;
    // A guessable name is taken before the first start. For the other rows an earlier instance
    // first makes and records a real folder, which is tampered with after that instance has ended.
    if (taken.startsWith(QLatin1String("guessable"))) {
        planted = guessableFolder();
    } else {
        SingleInstance earlier;
        QCOMPARE(earlier.claim({}), SingleInstance::Role::primary);
        planted = QFileInfo(SingleInstance::socketPath()).path();
    }
    // The planted entry lies in /tmp, so it is removed even when a check leaves the test early.
    // QFile::remove takes a link; a folder needs rmdir.
    const auto removePlanted = qScopeGuard([&planted] {
        if (!QFile::remove(planted))
            QDir().rmdir(planted);
    });
    if (taken.endsWith(QLatin1String("link"))) {
        // A recorded folder already exists and has to make way for the link. It is empty, because
        // the earlier instance took its socket and lock with it.
        QVERIFY(!QFileInfo::exists(planted) || QDir().rmdir(planted));
        // The link leads to a folder of our own, so a check that followed links would see the
        // right owner.
        QVERIFY(QFile::link(m_home->path(), planted));
    } else if (taken.endsWith(QLatin1String("open"))) {
        QVERIFY(QFileInfo::exists(planted) || QDir().mkdir(planted));
        QVERIFY(QFile::setPermissions(planted, open));
    } else {
        // Rewrites the record to name the runtime folder, which exists and belongs to us but was
        // not made by the guard as its socket folder.
        QFile record(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/orvel/socket-folder"));
        QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
        record.write(QFile::encodeName(m_home->runtimeDir()) + '\n');
    }

    QString folder;
    {
        SingleInstance primary;
        QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
        folder = QFileInfo(SingleInstance::socketPath()).path();
        // Neither the entry tampered with nor the folder named in the rewritten record may be
        // used.
        QVERIFY(folder != planted && folder != m_home->runtimeDir());
        QVERIFY(isPrivateFolderOfOurs(folder));
        // The fresh folder has to be recorded in its turn, or this start would not find the
        // primary and would become one itself.
        auto later = std::async(std::launch::async, [] {
            SingleInstance instance;
            return instance.claim({});
        });
        QTRY_VERIFY(later.wait_for(0s) == std::future_status::ready);
        QCOMPARE(later.get(), SingleInstance::Role::handedOver);
    }
    QVERIFY(QDir().rmdir(folder));
}

void TestSingleInstance::otherUsersAreRefused()
{
    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    // Expecting another user makes this very process the stranger, so no second account is needed.
    platform::ProviderSocket::setExpectedPeerUidForTesting(::getuid() + 1);

    Client stranger(SingleInstance::socketPath());
    // The request is well formed, so the user id is what gets it refused.
    stranger.socket.write("activate\nurl orvel://quantum-safe\nend\n");
    QTRY_VERIFY(stranger.closed());
    QVERIFY(stranger.reply.isEmpty());
    QCOMPARE(activations.count(), 0);
}

void TestSingleInstance::malformedRequestsAreDropped_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("no activate line") << QByteArray("hello\nend\n");
    // One foreign link spoils the whole request; the valid "activate" before it has no effect
    // either.
    QTest::newRow("another scheme") << QByteArray("activate\nurl https://example.com/\nend\n");
    // The good link in front does not help: nothing is acted on before the whole request has been
    // read and accepted.
    QTest::newRow("unknown line") << QByteArray("activate\nurl orvel://quantum-safe\nopen /etc/passwd\nend\n");
    // The bracket opens an IPv6 address that is not closed, which QUrl rejects.
    QTest::newRow("not a URL") << QByteArray("activate\nurl orvel://[\nend\n");
    QTest::newRow("empty line") << QByteArray("activate\n\nend\n");
    // 9 bytes and 1000 lines of 25 make 25009, with no "end" line: the primary has to give up on
    // the size and not wait for the end.
    QTest::newRow("too long") << QByteArray("activate\n") + QByteArray("url orvel://quantum-safe\n").repeated(1000);
}

void TestSingleInstance::malformedRequestsAreDropped()
{
    QFETCH(QByteArray, request);
    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);

    Client client(SingleInstance::socketPath());
    client.socket.write(request);
    // The fake clock stands still, so the content of the request closes the connection and not the
    // time-out.
    QTRY_VERIFY(client.closed());
    QVERIFY(client.reply.isEmpty());
    QCOMPARE(activations.count(), 0);
}

void TestSingleInstance::stalledPeersAreDropped()
{
    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
    Client client(SingleInstance::socketPath());
    client.socket.write("activate\n");
    // Waits until the primary has accepted the client and started its time-out. Advancing the
    // clock earlier would move it before there is a deadline to reach.
    QTRY_COMPARE(m_clock->clock.pendingCount(), 1);
    // One millisecond short of the limit the peer must still be connected; the real pause after it
    // lets a premature close arrive and be seen.
    m_clock->clock.advance(std::chrono::milliseconds(SingleInstance::requestTimeoutMs - 1));
    QTest::qWait(20);
    QVERIFY(!client.closed());
    m_clock->clock.advance(1ms);
    QTRY_VERIFY(client.closed());
}

void TestSingleInstance::aSocketLeftByAnInstanceThatIsGoneIsReplaced()
{
    QString error;
    // The socket's folder has to exist before bind() can create a file in it.
    QVERIFY(platform::ProviderSocket::prepareFolder(&error));
    // A bound socket nobody listens on, as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = instanceAddress();
    // Binding creates the file and closing the descriptor does not remove it, so a connection to
    // it is refused from then on. There is no lock, so the new start may clear it away.
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    Client client(SingleInstance::socketPath());
    client.socket.write("activate\nend\n");
    QTRY_COMPARE(activations.count(), 1);
}

void TestSingleInstance::aLockLeftByAnInstanceThatIsGoneIsTaken()
{
    QString error;
    QVERIFY(platform::ProviderSocket::prepareFolder(&error));
    // The lock of a process that has ended, on this machine.
    QProcess ended;
    // A program that ends at once gives a real process id that is no longer in use when the lock
    // is written.
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted(testbed::kPatienceMs));
    const qint64 pid = ended.processId();
    QVERIFY(ended.waitForFinished(testbed::kPatienceMs));
    QFile lock(SingleInstance::lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // Process id, program name and host name, one per line. The host has to be this one, since a
    // process id can be looked up only on its own machine.
    lock.write(QByteArray::number(pid) + "\nOrvel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    SingleInstance instance;
    QCOMPARE(instance.claim({}), SingleInstance::Role::primary);
}

void TestSingleInstance::aSocketThatCannotBeOpenedLeavesNoLock()
{
    QString error;
    QVERIFY(platform::ProviderSocket::prepareFolder(&error));
    // A folder in the socket's place can neither be bound to nor removed like a leftover socket
    // file.
    QVERIFY(QDir().mkdir(SingleInstance::socketPath()));
    SingleInstance instance;
    // "unavailable" is the failure to open a socket of one's own, as opposed to "unreachable",
    // where another instance holds the lock and is silent.
    QCOMPARE(instance.claim({}), SingleInstance::Role::unavailable);
    QVERIFY(!instance.errorString().isEmpty());
    // Later starts must not wait for an instance that never listened.
    QVERIFY(!QFile::exists(SingleInstance::lockPath()));
    QVERIFY(QDir().rmdir(SingleInstance::socketPath()));
    SingleInstance later;
    // With the obstacle gone, the next start becomes the primary, which a lock left by the failed
    // one would have held up.
    QCOMPARE(later.claim({}), SingleInstance::Role::primary);
}

void TestSingleInstance::floodsAndShortagesLeaveThePrimaryInCharge()
{
    SingleInstance primary;
    QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
    QSignalSpy activations(&primary, &SingleInstance::activationRequested);
    // The later start blocks (a few seconds at most), so it runs beside this thread's event loop.
    auto laterStart = [] {
        auto later = std::async(std::launch::async, [] {
            SingleInstance instance;
            return instance.claim(kLinks);
        });
        while (later.wait_for(0s) != std::future_status::ready)
            QTest::qWait(10);
        return later.get();
    };

    // About a thousand silent connections, far more than the descriptors this process may hold.
    {
        const testbed::DescriptorLimit limit(48, false);
        testbed::LocalSocketFlood flood(SingleInstance::socketPath(), 1000);
        // The wait ends when connected() is no longer negative; the count itself is compared after
        // that, so a short count fails with its number.
        QTRY_VERIFY_WITH_TIMEOUT(flood.connected() >= 0, 60000);
        QCOMPARE(flood.connected(), 1000);
        // The silent connections are still held open here, and a real request must get through
        // among them.
        QCOMPARE(laterStart(), SingleInstance::Role::handedOver);
    }
    QCOMPARE(activations.count(), 1);

    // No descriptor left when a later start knocks: it is turned away, the primary keeps its socket.
    const int knock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = instanceAddress();
    {
        const testbed::DescriptorLimit limit(16, true);
        // The system completes the connection from the queue of the listening socket, so this
        // succeeds even though the primary cannot accept.
        QCOMPARE(::connect(knock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        char byte;
        // recv returns -1 while the connection is open and silent and 0 once the other side has
        // closed it. MSG_DONTWAIT keeps the thread free, so the loop the primary needs goes on
        // turning between tries.
        QTRY_COMPARE(::recv(knock, &byte, 1, MSG_DONTWAIT), ssize_t(0));
    }
    ::close(knock);
    QVERIFY(QFile::exists(SingleInstance::socketPath()));
    // After a shortage the server pauses before accepting again, on the fake clock. Advancing by
    // the longest pause ends it, whatever its length was.
    m_clock->clock.advance(platform::LocalSocketServer::longestBackOff);
    QCOMPARE(laterStart(), SingleInstance::Role::handedOver);
    QCOMPARE(activations.count(), 2);
}

void TestSingleInstance::socketAndLockGoWithThePrimary()
{
    {
        SingleInstance primary;
        QCOMPARE(primary.claim({}), SingleInstance::Role::primary);
        QVERIFY(QFile::exists(SingleInstance::socketPath()));
        QVERIFY(QFile::exists(SingleInstance::lockPath()));
    }
    QVERIFY(!QFile::exists(SingleInstance::socketPath()));
    QVERIFY(!QFile::exists(SingleInstance::lockPath()));
}

void TestSingleInstance::urlsFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QUrl>>("expected");
    QTest::newRow("none") << QStringList {QStringLiteral("/usr/bin/orvel-app")} << QList<QUrl> {};
    // Arguments that are not links are passed over, and the links keep their order.
    QTest::newRow("links among options, in order")
        << QStringList {QStringLiteral("Orvel"), QStringLiteral("--verbose"), QStringLiteral("orvel://quantum-safe"),
                        QStringLiteral("ORVEL://Quantum-Safe?from=mail")}
        << kLinks;
    // The whole scheme has to match: "orvel:" in the middle of a path is not enough, and neither
    // is a longer scheme that begins with the same letters.
    QTest::newRow("other schemes and files are not links")
        << QStringList {QStringLiteral("https://example.com"), QStringLiteral("/tmp/orvel:x"), QStringLiteral("orvelx://a")}
        << QList<QUrl> {};
    // The scheme is right but the rest does not parse, so the argument is left out.
    QTest::newRow("broken link") << QStringList {QStringLiteral("orvel://[")} << QList<QUrl> {};
}

void TestSingleInstance::urlsFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QList<QUrl>, expected);
    QCOMPARE(SingleInstance::urlsFromArguments(arguments), expected);
}

// Sockets, timers and processes need just a QCoreApplication, so these tests run without a
// display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
