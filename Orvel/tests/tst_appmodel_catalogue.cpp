// The application model over the real catalogue and API client against the service stand-in:
// what a signed-in start selects before its stored list is read, and a selection the service's
// list no longer has.
#include "../../OrvelConnection/tests/CatalogueFakes.h"
#include "support/AppModelFixture.h"

#include "api/APIManager.h"
#include "catalogue/ServerManager.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "support/ServiceFixture.h"

#include <QFile>
#include <QtTest>

using namespace appmodeltest;

namespace {

// Runs the application model over a real server catalogue that is fed by a local service fixture.
// init() resets the service and stores the account's name and password; a test then builds a
// catalogue with makeCatalogue(), fills it by a forced refresh or from its stored list, and puts a
// model on top with makeModel(). The tests compare what the model selects with what the catalogue
// holds. Waiting is done in real time by spinning the event loop, with limits of 60 seconds.
const QString kUser = QStringLiteral("alice@example.com");
const QString kTokyo = QStringLiteral("jp-tyo-s1.orvel.test");

// Lets a plain test function wait for a coroutine: the lambda awaits the task and stores its
// value, while qWaitFor() keeps the event loop turning so that replies can arrive. The optional
// marks completion, so T needs no default constructor.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    run();
    // A timeout aborts the program instead of returning, because the suspended coroutine still
    // refers to result and task on this stack frame.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
        qFatal("task did not end");
    return *result;
}

} // namespace

class TestAppModelCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init();
    void cleanup();

    void startSelectsTheRememberedServerBeforeItsList_data();
    void startSelectsTheRememberedServerBeforeItsList();
    void selectionTheListNoLongerHasIsLetGo();

private:
    std::unique_ptr<ServerManager> makeCatalogue(bool holdsStoredList);
    AppModel& makeModel(ServerManager& catalogue);

    testbed::ServiceFixture m_service;
    std::unique_ptr<Fixture> m_f;
    // Declared after m_f, so it is destroyed first, the same order that cleanup() uses.
    std::unique_ptr<AppModel> m_model;
};

void TestAppModelCatalogue::init()
{
    m_service.reset();
    m_f = std::make_unique<Fixture>();
    platform::Clock::setShared(nullptr);
    const QString password = testbed::ServiceFixture::fixtureAccount(kUser).value(QStringLiteral("password")).toString();
    EnvironmentController::setUsername(kUser);
    // Stored under the same name that setUsername() was given, so that name and password belong to
    // one account.
    QVERIFY(KeyChainController::setPassword(password, kUser));
}

void TestAppModelCatalogue::cleanup()
{
    m_model.reset();
    m_f.reset();
}

std::unique_ptr<ServerManager> TestAppModelCatalogue::makeCatalogue(bool holdsStoredList)
{
    ServerManager::Configuration configuration = ServerManager::liveConfiguration();
    // The list is fetched when a test calls refreshServerList(), not as a side effect of
    // construction.
    configuration.loadsServerListOnInit = false;
    configuration.retryDelays = {};
    // With true, the stored list stays pending until releaseStoredList() is called, which gives a
    // test time to look at the model before its list is there.
    configuration.holdsStoredList = holdsStoredList;
    return std::make_unique<ServerManager>(std::move(configuration));
}

AppModel& TestAppModelCatalogue::makeModel(ServerManager& catalogue)
{
    auto connector = std::make_unique<FakeConnector>();
    // The model takes ownership of the connector in the constructor call below. The fixture keeps
    // only a plain pointer, which is valid as long as m_model lives.
    m_f->connector = connector.get();
    m_model = std::make_unique<AppModel>(std::move(connector), catalogue, nullptr, &catalogue, m_f->theme, m_f->spy,
                                         m_f->services());
    return *m_model;
}

void TestAppModelCatalogue::startSelectsTheRememberedServerBeforeItsList_data()
{
    // The expected address is not a column: the first run reads it from the model, and the second
    // run must arrive at the same one.
    QTest::addColumn<QStringList>("recents");
    QTest::addColumn<bool>("picked");
    QTest::newRow("last connected") << QStringList {kTokyo} << false;
    QTest::newRow("picked, the list's default") << QStringList() << true;
    QTest::newRow("the list's first") << QStringList() << false;
}

// A start shows the server its list will select before the list is read: the catalogue keeps the
// few servers that choice needs beside its cache, and the model chooses among them.
void TestAppModelCatalogue::startSelectsTheRememberedServerBeforeItsList()
{
    QFETCH(QStringList, recents);
    QFETCH(bool, picked);
    QString expected;
    {
        auto catalogue = makeCatalogue(false);
        QVERIFY(QTest::qWaitFor([&] { return !catalogue->storedListPending(); }, 60000));
        QVERIFY(await(catalogue->refreshServerList(true)));
        // Written before the model is made, since its selection is read right after construction.
        platform::UserDefaults::standard().set(AppModel::recentServersKey, QVariant(recents));
        AppModel& model = makeModel(*catalogue);
        if (picked)
            model.select(model.servers().at(3));
        expected = model.selectedServer()->address();
        // Written aside: wait until the start file names the expected server.
        const QString start = ServerManager::persistentCacheDirectory() + ServerManager::startFileName;
        QTRY_VERIFY_WITH_TIMEOUT(addressesOf(ServerManager::readCache(start)).contains(expected), 60000);
        m_model.reset();
    }

    // The second run: the list is held back, so a selection can come only from what the first run
    // left behind.
    auto catalogue = makeCatalogue(true);
    AppModel& model = makeModel(*catalogue);
    QVERIFY(model.serversPending());
    QVERIFY(model.servers().isEmpty());
    // An empty selection compares as an empty string, so a miss fails the test instead of
    // dereferencing an empty optional.
    QCOMPARE(model.selectedServer() ? model.selectedServer()->address() : QString(), expected);
    QVERIFY(model.startingServerSettled());

    catalogue->releaseStoredList();
    QTRY_VERIFY_WITH_TIMEOUT(!model.serversPending(), 60000);
    QVERIFY(!model.servers().isEmpty());
    // Reading the full list must not move the selection made without it.
    QCOMPARE(model.selectedServer()->address(), expected);
}

// After the service's list changes, a selected server it no longer has is let go and the starting
// server is chosen again from the new list: the pill, the globe and Connect all name a listed server.
void TestAppModelCatalogue::selectionTheListNoLongerHasIsLetGo()
{
    auto catalogue = makeCatalogue(false);
    QVERIFY(QTest::qWaitFor([&] { return !catalogue->storedListPending(); }, 60000));
    QVERIFY(await(catalogue->refreshServerList(true)));
    AppModel& model = makeModel(*catalogue);
    const auto tokyo = std::find_if(model.servers().cbegin(), model.servers().cend(),
                                    [](const ServerRow& row) { return row.server.address() == kTokyo; });
    QVERIFY(tokyo != model.servers().cend());
    model.select(*tokyo);
    QCOMPARE(model.selectedServer()->address(), kTokyo);

    // With this second service running, the forced refresh below brings a list without kTokyo to
    // the same catalogue and model.
    testbed::ServiceFixture generated(testbed::ServiceFixture::Mode::tests, 300);
    QVERIFY2(generated.isRunning(), qPrintable(generated.startError()));
    QVERIFY(await(catalogue->refreshServerList(true)));
    QVERIFY(!catalogue->getServerByAddress(kTokyo));
    QCOMPARE(model.servers().size(), catalogue->servers().size());
    QVERIFY(model.selectedServer());
    const QString now = model.selectedServer()->address();
    QVERIFY2(now != kTokyo, qPrintable(now));
    QVERIFY(catalogue->getServerByAddress(now));
    // The selected row and the selected server must change together, or the views would name
    // different servers.
    QCOMPARE(model.selectedRow()->server, *model.selectedServer());

    model.toggleConnection(analytics::ConnectSource::button);
    QCOMPARE(m_f->connector->connects.size(), std::size_t(1));
    // The connector receives the newly chosen address, so the old selection does not survive in
    // the connect path.
    QCOMPARE(m_f->connector->connects.front().address, now);
    TESTBED_VERIFY_SERVICE_CLEAN(generated);
}

QTEST_MAIN(TestAppModelCatalogue)
#include "tst_appmodel_catalogue.moc"
