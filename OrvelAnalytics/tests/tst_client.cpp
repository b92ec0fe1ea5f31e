/*
 * Runs the queued analytics client from report to upload against a collector the test owns, and
 * checks what lies on disk, what the service receives and when. Events enter through track(),
 * stand in the journal file at queuePath(), and leave in a batch once the fake clock reaches a due
 * time. Timers follow the fake clock while the network runs in real time, so the tests alternate
 * clock steps with waits on the uploadFinished signal. Fixtures are built before a test and
 * released afterwards in reverse order. Further tests cover server address rules, the configured
 * facade, the event encoder and the journal decoder.
 */
#include <QtTest>

#include "AnalyticsManagerImpl.h"
#include "AnalyticsManagerMock.h"
#include "AppAnalytics.h"
#include "backend/AmplitudeBackend.h"
#include "client/EventEncoder.h"
#include "client/EventQueueFile.h"
#include "client/QueuedAnalyticsClient.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/AnalyticsCollector.h"
#include "support/SmallFilesystem.h"
#include "support/TestHome.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpServer>

#include <sys/stat.h>

using namespace analytics;
using namespace std::chrono_literals;

namespace {
// Used both to configure clients and to search log lines, so it has to be a text that would not
// turn up in a message by chance.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff");

// Kept at file scope because a Qt message handler is a plain function pointer and cannot carry
// state of its own.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;
// Stores the text and then passes the message on, so that QtTest still sees it and ignoreMessage()
// keeps working. g_previousHandler must be set while this handler is installed, since it is called
// without a null check.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages.append(message);
    g_previousHandler(type, context, message);
}

// Keeps one entry per event, in order. An event without an id yields an empty string rather than
// being skipped, so positions still match the input.
QStringList insertIds(const QList<QJsonObject>& events)
{
    QStringList ids;
    for (const QJsonObject& event : events)
        ids.append(event.value(QLatin1String("insert_id")).toString());
    return ids;
}

QStringList types(const QList<QJsonObject>& events)
{
    QStringList result;
    for (const QJsonObject& event : events)
        result.append(event.value(QLatin1String("event_type")).toString());
    return result;
}

// Returns the permission bits alone: a regular file whose st_mode is 0100600 gives 0600. A failed
// stat gives -1, which equals no real mode, so a missing file cannot pass a comparison. Links are
// followed.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Puts the number into the event type, so order can be checked from the types alone. The cast
// fixes the property's type as a 64-bit integer in the QVariant.
ClientEvent numbered(int i)
{
    return {QStringLiteral("e%1").arg(i), QVariantMap {{QStringLiteral("i"), qint64(i)}}};
}
}

class TestClient : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> home;
    // clock() dereferences this without a check, so it may be used only between init() and
    // cleanup().
    std::unique_ptr<platform::ScopedFakeClock> fake;
    std::unique_ptr<testbed::AnalyticsCollector> collector;

    platform::FakeClock& clock() { return fake->clock; }

    // An empty URL stands for the running collector. The configuration holds a pointer to the fake
    // clock, so a client built from it has to be gone before cleanup() releases the clock; local
    // clients in the tests ensure that.
    AnalyticsClientConfiguration configuration(const QUrl& server = QUrl())
    {
        AnalyticsClientConfiguration configuration;
        configuration.apiKey = kKey;
        configuration.serverUrl = server.isEmpty() ? collector->endpoint() : server;
        configuration.clock = &clock();
        return configuration;
    }

    // Ownership goes to the test, which can end a client by closing a scope and then build another
    // one on the same files to stand for a restart.
    std::unique_ptr<QueuedAnalyticsClient> makeClient(const QUrl& server = QUrl())
    {
        return std::make_unique<QueuedAnalyticsClient>(configuration(server));
    }

    // Worked out anew on each call because init() sets up another home for each test. It has to
    // name the same file the client writes, or the disk checks would look at nothing.
    QString queuePath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/analytics/default/queue.jsonl");
    }

    // A missing file, an unreadable one and one the decoder rejects all give an empty list. An
    // empty result therefore shows that no events can be read back, not that a valid journal
    // exists.
    QList<QByteArray> queueOnDisk() const
    {
        QFile file(queuePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return EventQueueFile::decode(file.readAll()).value_or(EventQueueFile::Decoded {}).events;
    }

    // Leaves a queue file as an earlier run (or a crash) might have.
    void writeQueueFile(const QByteArray& contents) const
    {
        // No client has run yet at this point, so the folder may be absent. mkpath() also succeeds
        // when it is already there.
        QDir().mkpath(QFileInfo(queuePath()).path());
        QFile file(queuePath());
        // Aborts because a QVERIFY in a helper would only return from the helper and let the test
        // go on with the wrong file. A short write counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            qFatal("cannot write the queue file");
    }

    // A full batch: its upload starts at once.
    void reportFullBatch(QueuedAnalyticsClient& client)
    {
        for (int i = 0; i < 30; ++i)
            client.track(numbered(i));
        // Thirty events make an upload due at the current fake time. This runs the due work
        // without moving the clock, so back-off pauses measured afterwards start from a known
        // moment.
        clock().runDue();
    }

    // Waits for the next upload attempt of the client to finish; its outcome.
    static bool nextUpload(QSignalSpy& spy)
    {
        // An upload that finished before the call does not count: with one signal recorded, this
        // waits for the second. Call it once per expected attempt, before anything else runs the
        // event loop. The size is compared again after a timed-out wait, so a signal that did
        // arrive is still accepted.
        const qsizetype before = spy.size();
        if (!spy.wait(testbed::kPatienceMs) && spy.size() == before)
            qFatal("no upload finished");
        // The first signal argument tells whether the upload succeeded; the second is the number
        // of events it carried.
        return spy.last().at(0).toBool();
    }

    // An address where nothing listens.
    static QUrl closedPort()
    {
        // Listening without a port lets the system pick a free one. The server closes when this
        // function returns, which leaves a port number that refuses connections.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return QUrl(QStringLiteral("http://127.0.0.1:%1/batch").arg(server.serverPort()));
    }

private Q_SLOTS:
    void init()
    {
        // The home is created first and released last, so whatever the other fixtures and the
        // client do with files happens inside it.
        home = std::make_unique<testbed::TestHome>();
        platform::UserDefaults::resetForTesting();
        fake = std::make_unique<platform::ScopedFakeClock>();
        collector = std::make_unique<testbed::AnalyticsCollector>();
        // When init() fails, QtTest skips the test function, so a collector that could not start
        // shows up as its own error and not as a missing upload.
        QVERIFY2(collector->isRunning(), qPrintable(collector->startError()));
    }
    void cleanup()
    {
        // Replaces a manager that AppAnalytics::configure() may have installed, before the
        // collector and the clock go away. A later report then cannot reach a client that belongs
        // to the finished test.
        AppAnalytics::setShared(std::make_shared<AnalyticsManagerMock>());
        collector.reset();
        fake.reset();
        platform::UserDefaults::resetForTesting();
        home.reset();
    }

    // Nothing goes before the flush interval; then one batch with the events as reported:
    // no property map, an empty one, and typed values.
    void uploadsAfterTheFlushInterval()
    {
        auto client = makeClient();
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        client->track({QStringLiteral("absent"), std::nullopt});
        client->track({QStringLiteral("empty"), QVariantMap {}});
        client->track({QStringLiteral("typed"), QVariantMap {{QStringLiteral("n"), qint64(4)}, {QStringLiteral("b"), false},
                                                             {QStringLiteral("d"), 0.5}, {QStringLiteral("s"), QStringLiteral("x")}}});
        // No time has passed and no event loop has run, so track() itself must have written the
        // events.
        QCOMPARE(queueOnDisk().size(), 3);
        // The interval is 30000 ms: 29999 must start nothing, and the one millisecond after it
        // must.
        clock().advance(29999ms);
        QCOMPARE(uploads.size(), 0);
        clock().advance(1ms);
        QVERIFY(nextUpload(uploads));

        const QList<QJsonObject> batches = collector->batches();
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches[0].value(QLatin1String("api_key")).toString(), kKey);
        const QList<QJsonObject> events = collector->events();
        QCOMPARE(types(events), (QStringList {"absent", "empty", "typed"}));
        QVERIFY(!events[0].contains(QLatin1String("event_properties")));
        QVERIFY(events[1].value(QLatin1String("event_properties")).isObject());
        QVERIFY(events[1].value(QLatin1String("event_properties")).toObject().isEmpty());
        const QJsonObject typed = events[2].value(QLatin1String("event_properties")).toObject();
        // Comparing QJsonValue objects checks the type as well as the value: false has to arrive
        // as a boolean, not as 0 or the text "false".
        QCOMPARE(typed.value(QLatin1String("n")), QJsonValue(4));
        QCOMPARE(typed.value(QLatin1String("b")), QJsonValue(false));
        QCOMPARE(typed.value(QLatin1String("d")), QJsonValue(0.5));
        QCOMPARE(typed.value(QLatin1String("s")), QJsonValue(QStringLiteral("x")));
        // After a successful upload the events must be gone from memory and from disk, otherwise
        // the next run would send them again.
        QCOMPARE(client->queuedCount(), 0);
        QVERIFY(queueOnDisk().isEmpty());
    }

    void uploadsAtThirtyEventsWithoutWaiting()
    {
        auto client = makeClient();
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        // One event more than a batch holds, which shows both the trigger at thirty and the limit
        // on a single upload.
        for (int i = 0; i < 31; ++i)
            client->track(numbered(i));
        clock().runDue();
        QVERIFY(nextUpload(uploads));
        QCOMPARE(uploads.last().at(1).toInt(), 30);
        // The drain takes the 31st right after.
        QVERIFY(nextUpload(uploads));
        QCOMPARE(collector->batches().size(), 2);
        QCOMPARE(collector->events().size(), 31);
        // The oldest event has to lead the first batch; taking the newest thirty would put e1
        // here.
        QCOMPARE(types(collector->events()).first(), QStringLiteral("e0"));
    }

    // Failed uploads keep every event, retry after 1, 2 and 4 s, and then send each event once,
    // in order, together with events reported during the pauses.
    void failedUploadsRetryWithBackOffAndDropNothing()
    {
        // Fails the first attempt and two retries, so the third retry, after 4 s, is the first to
        // succeed.
        collector->failNext(3);
        auto client = makeClient();
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        reportFullBatch(*client);
        QVERIFY(!nextUpload(uploads));
        QCOMPARE(client->queuedCount(), 30);
        QCOMPARE(queueOnDisk().size(), 30);
        QCOMPARE(clock().nextDueInMs(), 1000);
        client->track(numbered(30));
        QCOMPARE(clock().nextDueInMs(), 1000); // a full queue does not cut the pause short
        clock().advance(999ms);
        // The single signal is the failed first attempt. At 999 ms the retry must not have
        // started; the next millisecond completes the 1000.
        QCOMPARE(uploads.size(), 1);
        clock().advance(1ms);
        QVERIFY(!nextUpload(uploads));
        QCOMPARE(clock().nextDueInMs(), 2000);
        clock().advance(2000ms);
        QVERIFY(!nextUpload(uploads));
        QCOMPARE(clock().nextDueInMs(), 4000);
        clock().advance(4000ms);
        QVERIFY(nextUpload(uploads));
        // The first success carries e0 to e29, a full batch; e30, reported during the pause,
        // follows without another clock step.
        QVERIFY(nextUpload(uploads));
        // Three failures, the batch of thirty and the remaining event: 3 + 1 + 1 = 5 requests.
        QCOMPARE(collector->attempts(), 5);
        const QList<QJsonObject> events = collector->events();
        QCOMPARE(events.size(), 31);
        for (int i = 0; i < 31; ++i)
            QCOMPARE(events[i].value(QLatin1String("event_type")).toString(), QStringLiteral("e%1").arg(i));
        const QStringList ids = insertIds(events);
        // A set drops duplicates, so 31 entries mean 31 different ids. An event sent twice, or one
        // whose id was reused, would make it smaller.
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 31);
        QVERIFY(queueOnDisk().isEmpty());
    }

    // After the sixth retry the client pauses for a flush interval and starts again.
    void retriesSixTimesThenWaitsAnInterval()
    {
        // Far more failures than the test has attempts, so the service stays down until
        // failNext(0) below brings it back.
        collector->failNext(1000);
        auto client = makeClient();
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        client->track(numbered(0));
        clock().advance(30s);
        QVERIFY(!nextUpload(uploads));
        QList<qint64> pauses;
        for (int retry = 0; retry < 6; ++retry) {
            // The pause has to be read before the clock moves, because advancing starts the retry
            // and the next due time then belongs to something else.
            pauses.append(clock().nextDueInMs());
            clock().advance(std::chrono::milliseconds(clock().nextDueInMs()));
            QVERIFY(!nextUpload(uploads));
        }
        // The pause doubles from one second: 1, 2, 4, 8, 16. The sixth would be 32 s but is
        // limited to 30 s.
        QCOMPARE(pauses, (QList<qint64> {1000, 2000, 4000, 8000, 16000, 30000}));
        // The sixth retry has failed as well, and the wait stays at one flush interval instead of
        // growing.
        QCOMPARE(clock().nextDueInMs(), 30000);
        collector->failNext(0);
        clock().advance(30s);
        QVERIFY(nextUpload(uploads));
        // The first attempt, six retries and the one that succeeds: 1 + 6 + 1 = 8. The single
        // event survived the seven failures.
        QCOMPARE(collector->attempts(), 8);
        QCOMPARE(collector->events().size(), 1);
    }

    // Reports from other threads reach the queue (and the upload) on the client's thread.
    void reportsFromOtherThreadsAreQueued()
    {
        auto client = makeClient();
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t)
            threads.append(QThread::create([&client, t] {
                // Multiplying the thread index by 100 keeps the names apart: the threads use 0 to
                // 9, 100 to 109, 200 to 209 and 300 to 309. Capturing client by reference works
                // because the threads are joined before it leaves scope.
                for (int i = 0; i < 10; ++i)
                    client->track(numbered(t * 100 + i));
            }));
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            // Blocks the main thread without running its event loop, so requests posted to it stay
            // pending. The thread is deleted after it has ended because destroying a running
            // QThread aborts the program.
            thread->wait();
            delete thread;
        }
        // The main event loop has not run since the reports, yet all 40 are counted and on disk.
        // Storing therefore happens inside track() on the calling thread, and only the upload
        // request has to travel to the client's thread.
        QCOMPARE(client->queuedCount(), 40);
        QCOMPARE(queueOnDisk().size(), 40);
        QCoreApplication::processEvents(); // the requests of the other threads arrive here
        clock().runDue();
        // Forty events need two uploads, thirty and then ten.
        QVERIFY(nextUpload(uploads));
        QVERIFY(nextUpload(uploads));
        const QStringList ids = insertIds(collector->events());
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 40);
    }

    // A batch the service finds too large goes again in halves.
    void tooLargeBatchesAreSplit()
    {
        // 413 is the HTTP status for a payload that is too large. Other failures lead to a pause,
        // while this one changes the batch size.
        collector->failNext(1, 413);
        auto client = makeClient();
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        reportFullBatch(*client);
        QVERIFY(!nextUpload(uploads));
        // The clock is not moved after the rejection, so the smaller batches go out without a
        // back-off pause.
        QVERIFY(nextUpload(uploads));
        QVERIFY(nextUpload(uploads));
        // Three attempts leave two batches, since the collector does not list the rejected one.
        // Together they must hold the original thirty events.
        QCOMPARE(collector->batches().size(), 2);
        QCOMPARE(collector->events().size(), 30);
    }

    // Events that could not be sent wait on disk and go, once, with the next run.
    void queueSurvivesFailureAndRestart()
    {
        QStringList written;
        {
            // The end of this scope destroys the first client and so plays the end of the earlier
            // run; the files stay in the test home.
            auto offline = makeClient(closedPort());
            QSignalSpy uploads(offline.get(), &QueuedAnalyticsClient::uploadFinished);
            reportFullBatch(*offline);
            QVERIFY(!nextUpload(uploads));
            // Every event is on disk as soon as it is reported: a crash now loses none.
            for (const QByteArray& line : queueOnDisk())
                written.append(QJsonDocument::fromJson(line).object().value(QLatin1String("insert_id")).toString());
            QCOMPARE(written.size(), 30);
        }
        auto client = makeClient();
        QCOMPARE(client->queuedCount(), 30);
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        clock().runDue();
        QVERIFY(nextUpload(uploads));
        // Comparing ids as lists checks three things at once: nothing is lost, the order holds,
        // and the second run sends the stored ids instead of creating new ones.
        QCOMPARE(insertIds(collector->events()), written);
        QVERIFY(queueOnDisk().isEmpty());
    }

    // A crash in the middle of an append leaves a torn last line: the whole events before it stay.
    void tornLastLineIsDropped()
    {
        const QList<QByteArray> events {
            R"({"event_type":"a","insert_id":"1","device_id":"d"})",
            R"({"event_type":"b","insert_id":"2","device_id":"d"})"};
        // encode() supplies the header and two complete lines. The fragment after them has no
        // closing newline, which is what marks it as unfinished.
        writeQueueFile(EventQueueFile::encode(events) + "{\"event_type\":\"c\",\"ins");
        // Has to be registered before the client exists, because the constructor already reads the
        // journal. The test also fails if the message does not come.
        QTest::ignoreMessage(QtWarningMsg, "Dropped an unfinished line at the end of the analytics queue");
        auto client = makeClient();
        QCOMPARE(client->queuedCount(), 2);
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        // Two events are far from a full batch and no time has passed, yet the upload starts: a
        // queue left by an earlier run is due at once.
        clock().runDue();
        QVERIFY(nextUpload(uploads));
        QCOMPARE(types(collector->events()), (QStringList {"a", "b"}));
    }

    void corruptQueueIsDiscardedWithALogLine()
    {
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        writeQueueFile(QByteArray("\x00\xff garbage\n{not json}\n", 21));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Discarding corrupt analytics queue .*not a queue file")));
        auto client = makeClient();
        QCOMPARE(client->queuedCount(), 0);
        // Discarding must leave a journal that works, so the next event has to be readable from
        // disk.
        client->track(numbered(1));
        QCOMPARE(queueOnDisk().size(), 1);
    }

    void filesArePrivate()
    {
        auto client = makeClient();
        client->track(numbered(1));
        const QString folder = QFileInfo(queuePath()).path();
        // The modes are compared exactly, so one extra bit for group or others fails. A file
        // created plainly under a umask of 022 would show 0644 here.
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(queuePath()), 0600);
        QCOMPARE(modeOf(folder + QStringLiteral("/identity.json")), 0600);
    }

    // A link planted where the journal goes is replaced by the journal; its target is never written.
    void linkAtTheJournalIsReplacedNotFollowed()
    {
        const QString victim = home->path() + QStringLiteral("/victim");
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This text is no queue header, so opening the journal through the link finds a corrupt
        // file and takes the discarding path whose warning is expected below.
        file.write("precious\n");
        file.close();
        // The folder must exist before the link can be placed in it, as no client has created it
        // yet.
        QVERIFY(QDir().mkpath(QFileInfo(queuePath()).path()));
        QVERIFY(QFile::link(victim, queuePath()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Discarding corrupt analytics queue")));
        auto client = makeClient(closedPort());
        client->track(numbered(1));
        // Two events cover both the first write after the link is replaced and a further append to
        // the new file.
        client->track(numbered(2));
        // isSymLink() looks at the path itself, so this proves that the link is gone and not
        // merely that its target can be read.
        QCOMPARE(QFileInfo(queuePath()).isSymLink(), false);
        QCOMPARE(queueOnDisk().size(), 2);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious\n"));
    }

    // On a full disk a rewrite of the journal fails and the journal keeps its whole events.
    void fullDiskKeepsTheJournal()
    {
        // A macro because it has to declare disk in this scope.
        ORVEL_ON_SMALL_FILESYSTEM(disk, 256 * 1024);
        const QString path = disk.path() + QStringLiteral("/queue.jsonl");
        const QList<QByteArray> events {R"({"event_type":"a","insert_id":"1"})", R"({"event_type":"b","insert_id":"2"})"};
        EventQueueFile queue(path);
        QVERIFY(queue.open().isEmpty());
        // These two are written while there is still room; they are the content that has to
        // survive.
        for (const QByteArray& event : events)
            QVERIFY(queue.append(event));
        QVERIFY(disk.fill());
        QList<QByteArray> more = events;
        // A thousand lines of about 36 bytes make a rewrite of some 37 KB, too much to slip into a
        // few bytes left over after filling.
        for (int i = 0; i < 1000; ++i)
            more.append(QStringLiteral(R"({"event_type":"e","insert_id":"x%1"})").arg(i).toUtf8());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No space left on device")));
        QVERIFY(!queue.rewrite(more));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto decoded = EventQueueFile::decode(file.readAll());
        QVERIFY(decoded);
        // Emptying the journal before writing the new content would leave a cut or empty file
        // here. The old events must be complete, with no torn line.
        QVERIFY(!decoded->droppedTornLine);
        QCOMPARE(decoded->events, events);
    }

    // The device id and user id outlive a restart; reset() starts a new device without a user.
    void identityPersistsAndResetStartsANewDevice()
    {
        QString device;
        {
            auto client = makeClient();
            device = client->deviceId();
            QVERIFY(!device.isEmpty());
            client->setUserId(QStringLiteral("user-1"));
            // Reported before the restart and the reset, to show later which identity the event
            // carries.
            client->track(numbered(1));
        }
        auto client = makeClient();
        QCOMPARE(client->deviceId(), device);
        QCOMPARE(client->userId(), std::optional<QString>(QStringLiteral("user-1")));
        client->reset();
        QVERIFY(client->deviceId() != device);
        QCOMPARE(client->userId(), std::nullopt);
        client->track(numbered(2));
        QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
        // Both events go out after the reset, the older one from the first client's queue.
        clock().runDue();
        QVERIFY(nextUpload(uploads));
        const QList<QJsonObject> events = collector->events();
        QCOMPARE(events.size(), 2);
        // Identity is fixed when an event is reported, not when it is sent: the first event still
        // names user-1 and the old device although both had been dropped before the upload.
        QCOMPARE(events[0].value(QLatin1String("user_id")).toString(), QStringLiteral("user-1"));
        QCOMPARE(events[0].value(QLatin1String("device_id")).toString(), device);
        QVERIFY(!events[1].contains(QLatin1String("user_id")));
        QCOMPARE(events[1].value(QLatin1String("device_id")).toString(), client->deviceId());
    }

    // Plain http passes for the three spellings of loopback only. A private network address is
    // refused because its traffic leaves the machine. The ftp row shows that a loopback host does
    // not excuse the scheme, and the last row that https still needs a host.
    void plainHttpOnlyToLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("https") << "https://analytics.example/2/httpapi" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/batch" << true;
        QTest::newRow("http localhost") << "http://localhost:8080/batch" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080/batch" << true;
        QTest::newRow("http elsewhere") << "http://analytics.example/batch" << false;
        QTest::newRow("http private address") << "http://192.168.1.2/batch" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/batch" << false;
        QTest::newRow("no host") << "https:///batch" << false;
    }

    void plainHttpOnlyToLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QCOMPARE(AnalyticsClientConfiguration::isAcceptableServerUrl(QUrl(url)), acceptable);
    }

    void unacceptableOverrideFallsBackToTheBuildSetting()
    {
        // Plain http to a host that is not loopback breaks the address rule tested above, so the
        // override is refused with a warning and the result keeps https.
        qputenv("ORVEL_ANALYTICS_ENDPOINT", "http://analytics.example/batch");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Ignoring analytics endpoint override")));
        const QUrl url = AnalyticsClientConfiguration::defaultServerUrl();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
    }

    // Sending on: the facade's reports reach the service with the static properties first,
    // identity and the device properties again after reset(), and the chosen tracking opt-outs.
    void configuredFacadeReachesTheCollector()
    {
        AppAnalytics::configure(AnalyticsPlatform::macos, AnalyticsChannel::macDirect, AnalyticsFormFactor::desktop, kKey, true);
        const std::shared_ptr<AnalyticsManager> analytics = AppAnalytics::shared();
        auto* impl = dynamic_cast<AnalyticsManagerImpl*>(analytics.get());
        QVERIFY(impl);
        // The signal belongs to the concrete client, so the test walks down from the shared facade
        // through the first backend. The static_cast is unchecked and relies on that backend being
        // the AmplitudeBackend.
        auto* client = dynamic_cast<QueuedAnalyticsClient*>(&static_cast<AmplitudeBackend&>(*impl->backends().front()).client());
        QVERIFY(client);
        QSignalSpy uploads(client, &QueuedAnalyticsClient::uploadFinished);

        analytics->setTheme(AnalyticsTheme::dark, AnalyticsTheme::dark);
        analytics->setLoggedIn(true);
        analytics->setUserId(QStringLiteral("abc"));
        analytics->signOutPressed();
        analytics->reset();
        analytics->appOpened(false);
        clock().advance(30s);
        QVERIFY(nextUpload(uploads));

        const QList<QJsonObject> events = collector->events();
        // Configuring sends one $identify, setTheme() two and setLoggedIn() one, which makes four
        // before the sign-out. setUserId() adds no event. reset() sends two more, the static
        // properties and the theme pair, and does not repeat logged_in.
        QCOMPARE(types(events), (QStringList {"$identify", "$identify", "$identify", "$identify", "sign_out_pressed",
                                              "$identify", "$identify", "app_opened"}));
        // A missing level yields an empty object, so an event without $set fails the comparisons
        // below instead of crashing.
        auto setOf = [&](int i) { return events[i].value(QLatin1String("user_properties")).toObject().value(QLatin1String("$set")).toObject(); };
        QCOMPARE(setOf(0), (QJsonObject {{"platform", "macos"}, {"channel", "mac_direct"}, {"form_factor", "desktop"}}));
        QCOMPARE(setOf(3), (QJsonObject {{"logged_in", true}}));
        QVERIFY(!events[4].contains(QLatin1String("event_properties")));
        QCOMPARE(events[4].value(QLatin1String("user_id")).toString(), QStringLiteral("abc"));
        QCOMPARE(setOf(5), setOf(0));
        // After a reset both theme values travel in a single $set, whereas setTheme() reported
        // them one by one.
        QCOMPARE(setOf(6), (QJsonObject {{"theme", "dark"}, {"theme_shown", "dark"}}));
        QVERIFY(!events[7].contains(QLatin1String("user_id")));
        // The reset happened between these two events, so the later one has to belong to a new
        // device.
        QVERIFY(events[7].value(QLatin1String("device_id")) != events[4].value(QLatin1String("device_id")));
        QCOMPARE(events[7].value(QLatin1String("event_properties")).toObject(), (QJsonObject {{"first_open", false}}));
        for (const QJsonObject& event : events) {
            QVERIFY(!event.contains(QLatin1String("ip")));
            QVERIFY(!event.contains(QLatin1String("os_version")));
        }
    }

    // Neither a failing upload nor a discarded queue writes the key into a log line.
    void theKeyIsNeverLogged()
    {
        g_messages.clear();
        // Installed before the client opens the corrupt queue, so that the warning about
        // discarding it is recorded too.
        g_previousHandler = qInstallMessageHandler(recordMessage);
        writeQueueFile("corrupt");
        {
            collector->failNext(1);
            auto client = makeClient();
            QSignalSpy uploads(client.get(), &QueuedAnalyticsClient::uploadFinished);
            client->track(numbered(1));
            clock().advance(30s);
            QVERIFY(!nextUpload(uploads));
        }
        // This configuration does carry kKey. What makes it unacceptable is the address, plain
        // http to a remote host, so a refused client is checked for the key as well.
        AnalyticsClientConfiguration keyless = configuration(QUrl(QStringLiteral("http://example.com/")));
        QueuedAnalyticsClient refused(keyless);
        // Restored before the checks below, because a failing check returns at once and would
        // leave the recorder installed for later tests.
        qInstallMessageHandler(g_previousHandler);
        // Expects at least one line for each of the three provoked problems: discarded queue,
        // failed upload and refused address. Without this minimum the loop would also pass on an
        // empty list.
        QVERIFY(g_messages.size() >= 3);
        for (const QString& message : std::as_const(g_messages))
            QVERIFY2(!message.contains(kKey), qPrintable(message));
    }

    // Every text the app may report comes out as valid JSON with the same value.
    void encoderWritesValidJson()
    {
        // Mixes characters JSON must escape (quote, backslash, newline, tab, a control character)
        // with others that take two, three and four bytes in UTF-8. The last one is a surrogate
        // pair in a QString.
        const QString awkward = QStringLiteral("quote \" backslash \\ newline \n tab \t bell \a unicode \u00e9\u4e2d\U0001F600 ");
        const EventEncoder encoder({});
        const QByteArray line = encoder.encode(awkward,
                                               QVariantMap {{awkward, awkward}, {QStringLiteral("n"), qint64(1) << 60},
                                                            {QStringLiteral("nan"), std::nan("")}, {QStringLiteral("d"), 0.1},
                                                            {QStringLiteral("list"), QVariantList {1, QStringLiteral("a")}}},
                                               QJsonObject {{QStringLiteral("$set"), QJsonObject {{awkward, true}}}},
                                               {1, 2, awkward, awkward});
        // The journal holds one event per line, so a raw line break inside a value would split the
        // event in two. It has to be written as an escape.
        QVERIFY(!line.contains('\n'));
        QJsonParseError error {};
        const QJsonObject event = QJsonDocument::fromJson(line, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(event.value(QLatin1String("event_type")).toString(), awkward);
        QCOMPARE(event.value(QLatin1String("device_id")).toString(), awkward);
        QCOMPARE(event.value(QLatin1String("user_id")).toString(), awkward);
        const QJsonObject properties = event.value(QLatin1String("event_properties")).toObject();
        QCOMPARE(properties.value(awkward).toString(), awkward);
        QCOMPARE(properties.value(QLatin1String("n")).toInteger(), qint64(1) << 60);
        // JSON has no NaN, so it is written as null. A missing key would be undefined, for which
        // isNull() is false, so the key itself must be present.
        QVERIFY(properties.value(QLatin1String("nan")).isNull());
        QCOMPARE(properties.value(QLatin1String("d")).toDouble(), 0.1);
        QCOMPARE(properties.value(QLatin1String("list")).toArray(), (QJsonArray {1, QStringLiteral("a")}));
        QVERIFY(event.value(QLatin1String("user_properties")).toObject().value(QLatin1String("$set")).toObject().value(awkward).toBool());
        QVERIFY(QUuid::fromString(event.value(QLatin1String("insert_id")).toString()).version() == QUuid::Random);

        // batchBody() takes events that are already encoded. The same line given twice counts as
        // two events, so duplicates are not removed at this point.
        const QJsonObject body = QJsonDocument::fromJson(EventEncoder::batchBody(awkward, {line, line}, 5)).object();
        QCOMPARE(body.value(QLatin1String("api_key")).toString(), awkward);
        QCOMPARE(body.value(QLatin1String("events")).toArray().size(), 2);
    }

    void decoderAcceptsOnlyQueueFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("events"); // -1: rejected
        QTest::addColumn<bool>("torn");
        // The line break is a separate literal because a raw string would keep the backslash and
        // the n as two characters.
        const QByteArray header = R"({"format":"orvel-analytics-queue","version":1})" "\n";
        const QByteArray event = R"({"event_type":"a","insert_id":"1"})" "\n";
        // A file with no bytes is a valid queue without events, while one with a broken header is
        // rejected.
        QTest::newRow("empty") << QByteArray() << 0 << false;
        QTest::newRow("header only") << header << 0 << false;
        QTest::newRow("two events") << header + event + event << 2 << false;
        QTest::newRow("torn tail") << header + event + "{\"event" << 1 << true;
        // An unfinished line is forgiven after a valid header only; a cut header rejects the file.
        // The torn value of rejected rows is not compared.
        QTest::newRow("torn header") << QByteArray(R"({"format")") << -1 << true;
        QTest::newRow("other format") << QByteArray(R"({"format":"x","version":1})" "\n") << -1 << false;
        QTest::newRow("newer version") << QByteArray(R"({"format":"orvel-analytics-queue","version":2})" "\n") << -1 << false;
        // One bad complete line rejects the whole file, even though a good event follows it.
        QTest::newRow("blank line") << header + "\n" + event << -1 << false;
        QTest::newRow("array line") << header + "[1,2]\n" << -1 << false;
        QTest::newRow("no insert id") << header + R"({"event_type":"a"})" "\n" << -1 << false;
        QTest::newRow("empty type") << header + R"({"event_type":"","insert_id":"1"})" "\n" << -1 << false;
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\n", 4) << -1 << false;
    }

    void decoderAcceptsOnlyQueueFiles()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, events);
        QFETCH(bool, torn);
        QString error;
        const auto decoded = EventQueueFile::decode(contents, &error);
        if (events < 0) {
            QVERIFY(!decoded.has_value());
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(decoded.has_value(), qPrintable(error));
        QCOMPARE(decoded->events.size(), events);
        QCOMPARE(decoded->droppedTornLine, torn);
        // Encoding the decoded events and reading them again must give the same list, also when
        // there are none and the input had no header.
        QCOMPARE(EventQueueFile::decode(EventQueueFile::encode(decoded->events))->events, decoded->events);
    }
};

// Runs under a QCoreApplication, which gives signals and sockets an event loop without needing a
// display. The moc include below is required because the Q_OBJECT class is declared in a source
// file.
QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
