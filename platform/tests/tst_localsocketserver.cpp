#include <QtTest>

#include "platform/Clock.h"
#include "platform/LocalSocketServer.h"
#include "platform/ProviderSocket.h"
#include "support/DescriptorLimit.h"
#include "support/LocalSocketFlood.h"
#include "support/TestHome.h"

#include <QLocalSocket>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {
const LocalSocketServer::Limits kLimits {.silentPerPeer = 4, .connections = 64};

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return address;
}

// Answers every line with "ok", as a served client expects.
void serve(LocalSocketServer& server, QList<QLocalSocket*>* taken = nullptr)
{
    QObject::connect(&server, &LocalSocketServer::newConnection, &server, [taken](QLocalSocket* socket) {
        if (taken)
            taken->append(socket);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
            if (socket->readAll().contains('\n'))
                socket->write("ok\n");
        });
    });
}

bool isServed(const QString& path)
{
    QLocalSocket client;
    client.connectToServer(path);
    if (!client.waitForConnected(testbed::kPatienceMs))
        return false;
    client.write("hello\n");
    QByteArray reply;
    QDeadlineTimer deadline(testbed::kPatienceMs);
    while (!reply.contains('\n') && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        client.waitForReadyRead(10);
        reply += client.readAll();
    }
    return reply == "ok\n";
}

bool heardEnd(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}
}

class TestLocalSocketServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        m_clock = std::make_unique<ScopedFakeClock>();
        QString error;
        QVERIFY2(ProviderSocket::prepareFolder(&error), qPrintable(error));
        m_path = ProviderSocket::folder() + QStringLiteral("/test.sock");
    }
    void cleanup()
    {
        m_clock.reset();
        m_home.reset();
    }

    // The lock makes one listener per path; the socket and lock go with it, and what a listener
    // that is gone left behind is taken over.
    void oneListenerPerPath()
    {
        auto first = std::make_unique<LocalSocketServer>(kLimits);
        QString error;
        QCOMPARE(first->listen(m_path, &error), LocalSocketServer::ListenResult::listening);
        QCOMPARE(LocalSocketServer::lockPathFor(m_path), ProviderSocket::folder() + QStringLiteral("/test.lock"));
        struct stat socket {};
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &socket), 0);
        QCOMPARE(socket.st_mode & 0777, mode_t(0600));
        serve(*first);

        LocalSocketServer second(kLimits);
        QCOMPARE(second.listen(m_path, &error), LocalSocketServer::ListenResult::busy);
        QVERIFY(error.contains(QStringLiteral("already listens")));
        QVERIFY(isServed(m_path));

        first.reset();
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(!QFile::exists(LocalSocketServer::lockPathFor(m_path)));

        // A socket bound by a listener that crashed, and its lock file, no longer held.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(m_path);
        QCOMPARE(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ::close(stale);
        QFile lock(LocalSocketServer::lockPathFor(m_path));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        QCOMPARE(second.listen(m_path, &error), LocalSocketServer::ListenResult::listening);
        serve(second);
        QVERIFY(isServed(m_path));
        second.close();

        // Anything else in the way stays, and the lock is let go.
        QVERIFY(QDir().mkdir(m_path));
        QCOMPARE(second.listen(m_path, &error), LocalSocketServer::ListenResult::failed);
        QVERIFY(error.contains(QStringLiteral("in the way")));
        QVERIFY(QFileInfo(m_path).isDir());
        QVERIFY(!QFile::exists(LocalSocketServer::lockPathFor(m_path)));
    }

    // With no descriptor left an accept fails: the waiting peer is told at once, accepting pauses on
    // the clock, and the server serves again once descriptors are free.
    void runningOutOfDescriptorsDoesNotEndListening()
    {
        LocalSocketServer server(kLimits);
        QString error;
        QCOMPARE(server.listen(m_path, &error), LocalSocketServer::ListenResult::listening);
        QList<QLocalSocket*> taken;
        serve(server, &taken);

        // Made while descriptors remain, connected once none are left.
        int peers[3];
        for (int& fd : peers)
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const sockaddr_un address = addressOf(m_path);
        // Nothing waits yet. The undefined-behaviour checker needs two descriptors to check a type
        // the first time it meets one (it probes memory through a pipe): the clock, as itself and
        // as the server sees it, and the log stream the server writes to meet it here.
        QCOMPARE(m_clock->clock.pendingCount(), 0);
        QCOMPARE(platform::Clock::shared().monotonicMs(), m_clock->clock.monotonicMs());
        QString unused;
        QDebug(&unused) << 0;
        {
            const testbed::DescriptorLimit limit(16, true);
            for (int fd : peers)
                QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            QTRY_COMPARE(m_clock->clock.pendingCount(), 1);
            QVERIFY(heardEnd(peers[0]));
            QVERIFY(!heardEnd(peers[1]) && !heardEnd(peers[2]));
            QVERIFY(server.isListening());
            QVERIFY(taken.isEmpty());

            // Still short: the next try drops the next peer and waits twice as long.
            m_clock->clock.advance(LocalSocketServer::firstBackOff);
            QTRY_VERIFY(heardEnd(peers[1]));
            QCOMPARE(m_clock->clock.nextDueInMs(), qint64(2 * LocalSocketServer::firstBackOff.count()));
        }
        QVERIFY(QFileInfo(m_path).exists());
        m_clock->clock.advance(2 * LocalSocketServer::firstBackOff);
        QTRY_COMPARE(taken.size(), 1);
        QVERIFY(isServed(m_path));
        for (int fd : peers)
            ::close(fd);
    }

    // About a thousand silent connections from one process, under a descriptor limit far below that:
    // the server holds only a few of them, never runs out, and serves a fresh client during and after.
    void aFloodOfSilentConnectionsIsBounded()
    {
        LocalSocketServer server(kLimits);
        QString error;
        QCOMPARE(server.listen(m_path, &error), LocalSocketServer::ListenResult::listening);
        serve(server);
        {
            const testbed::DescriptorLimit limit(48, false);
            testbed::LocalSocketFlood flood(m_path, 1000);
            QTRY_VERIFY_WITH_TIMEOUT(flood.connected() >= 0, 60000);
            QCOMPARE(flood.connected(), 1000);
            QVERIFY(server.connectionCount() <= kLimits.silentPerPeer);
            QCOMPARE(m_clock->clock.pendingCount(), 0); // never short of descriptors
            QVERIFY(isServed(m_path));
        }
        QVERIFY(isServed(m_path));
    }

    // Silent connections are bounded per peer, all of them together too: the oldest silent one
    // makes room, and when every held connection has spoken a newcomer is turned away.
    void connectionsAreBounded()
    {
        LocalSocketServer server({.silentPerPeer = 2, .connections = 3});
        QString error;
        QCOMPARE(server.listen(m_path, &error), LocalSocketServer::ListenResult::listening);
        QList<QLocalSocket*> taken;
        QObject::connect(&server, &LocalSocketServer::newConnection, &server, [&](QLocalSocket* s) { taken.append(s); });
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        auto connectOne = [&] {
            clients.push_back(std::make_unique<QLocalSocket>());
            clients.back()->connectToServer(m_path);
            return clients.back().get();
        };
        auto speak = [&](QLocalSocket* client, qsizetype index) {
            client->write("x");
            client->flush();
            QTRY_VERIFY(taken.at(index)->bytesAvailable() > 0);
        };
        auto closed = [](QLocalSocket* client) {
            client->waitForReadyRead(10);
            return client->state() == QLocalSocket::UnconnectedState;
        };

        QLocalSocket* a = connectOne();
        QLocalSocket* b = connectOne();
        QTRY_COMPARE(taken.size(), 2);
        QLocalSocket* c = connectOne();
        QTRY_COMPARE(taken.size(), 3);
        QTRY_VERIFY(closed(a)); // the third silent one of this peer pushed out the first
        speak(b, 1);
        speak(c, 2);

        QLocalSocket* d = connectOne();
        QTRY_COMPARE(taken.size(), 4);
        QLocalSocket* e = connectOne();
        QTRY_COMPARE(taken.size(), 5);
        QTRY_VERIFY(closed(d)); // all three places taken: the silent one goes
        speak(e, 4);

        QLocalSocket* f = connectOne();
        QTRY_VERIFY(closed(f)); // every held one has spoken
        QCOMPARE(taken.size(), 5);
        QCOMPARE(server.connectionCount(), 3);
        QVERIFY(!closed(b) && !closed(c) && !closed(e));

        b->disconnectFromServer();
        QTRY_COMPARE(server.connectionCount(), 2);
        connectOne();
        QTRY_COMPARE(taken.size(), 6);
    }

    // A process making ten connections that each send a line holds no more than its share; once
    // every place is taken, a peer holding fewer takes the oldest place of the one holding the most,
    // and a process with no connection yet (here: the test's) gets in.
    void onePeerCannotTakeEveryPlace()
    {
        const LocalSocketServer::Limits limits {.silentPerPeer = 2, .perPeer = 3, .connections = 6};
        LocalSocketServer server(limits);
        QString error;
        QCOMPARE(server.listen(m_path, &error), LocalSocketServer::ListenResult::listening);
        serve(server);
        // Each flood connection is answered (or closed) before the next comes.
        testbed::LocalSocketFlood first(m_path, 10, "hello\n");
        QTRY_VERIFY_WITH_TIMEOUT(first.connected() >= 0, 60000);
        QCOMPARE(first.connected(), 10);
        QCOMPARE(server.connectionCount(), limits.perPeer);

        testbed::LocalSocketFlood second(m_path, 10, "hello\n");
        testbed::LocalSocketFlood third(m_path, 10, "hello\n");
        QTRY_VERIFY_WITH_TIMEOUT(second.connected() >= 0 && third.connected() >= 0, 60000);
        QCOMPARE(server.connectionCount(), limits.connections);
        QVERIFY(isServed(m_path));
    }

private:
    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<ScopedFakeClock> m_clock;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestLocalSocketServer)
#include "tst_localsocketserver.moc"
