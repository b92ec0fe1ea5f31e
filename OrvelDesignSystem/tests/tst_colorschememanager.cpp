// The colour-scheme manager: override, toggle, migration and system changes.
#include <ColorSchemeManager.h>

#include <support/TestHome.h>
#include <platform/UserDefaults.h>

#include <QSignalSpy>
#include <QtTest>

using design::ColorSchemeManager;
using design::OrvelColorScheme;
using platform::UserDefaults;

// Lets QTest keep the type in a data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// An empty optional means that no override is stored, which is how a manager is told to follow the
// system.
std::optional<QString> storedOverride(const std::shared_ptr<UserDefaults>& store)
{
    return store->string(ColorSchemeManager::kOverrideKey);
}

} // namespace

// The system scheme and the default suite name are static and shared by all managers, so they
// outlive a test. The store is opened anew for each test, and the tests pass it to the managers
// they build.
class TestColorSchemeManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void toggle_data();
    void toggle();
    void migration_data();
    void migration();
    void overrideIsCaseSensitive();
    void systemChangeReachesOnlyFollowingManagers();
    void lateSubscriberGetsNothingReplayed();
    void storeFallsBackToSuiteThenStandard();
    void managerEndsItsSubscription();

private:
    std::unique_ptr<testbed::TestHome> m_home;
    std::shared_ptr<UserDefaults> m_store;
};

void TestColorSchemeManager::initTestCase()
{
    // The signal spies keep the published scheme as a QVariant, which needs the type to be
    // registered.
    qRegisterMetaType<design::OrvelColorScheme>();
    // No session bus: the system scheme comes from the (light) offscreen palette.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TestColorSchemeManager::init()
{
    // The order matters: the new home has to be in place before the stores are reset and the suite
    // is opened, so that the suite belongs to this test's home.
    m_home = std::make_unique<testbed::TestHome>();
    UserDefaults::resetForTesting();
    m_store = UserDefaults::suite(QStringLiteral("test.scheme"));
    QVERIFY(m_store);
    // The recorded system scheme is static, and some tests leave it dark; each test starts from
    // light.
    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::light);
}

void TestColorSchemeManager::cleanup()
{
    // Undoes init in reverse, letting go of the store before its home is removed.
    m_store.reset();
    UserDefaults::resetForTesting();
    m_home.reset();
}

// The rows follow one rule: a toggle aims at the opposite of the scheme now shown, and stores it
// only if it differs from the system's. Dark shown over a light system aims at light, which the
// system already gives, so the override is removed. Dark shown over a dark system also aims at
// light, but there the word has to be stored.
void TestColorSchemeManager::toggle_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<std::optional<QString>>("before");
    QTest::addColumn<std::optional<QString>>("after");
    QTest::addColumn<int>("published");
    const int light = OrvelColorScheme::light;
    const int dark = OrvelColorScheme::dark;
    const std::optional<QString> none;
    const auto word = [](const char* w) { return std::optional<QString>(QString::fromLatin1(w)); };
    QTest::newRow("following light") << light << none << word("dark") << dark;
    QTest::newRow("dark over light goes back to following") << light << word("dark") << none << light;
    QTest::newRow("following dark") << dark << none << word("light") << light;
    // Stored while the system was light; the system has since turned dark.
    QTest::newRow("dark over dark system stores light") << dark << word("dark") << word("light") << light;
    QTest::newRow("light over dark system goes back to following") << dark << word("light") << none << dark;
    QTest::newRow("unknown word counts as following") << light << word("sepia") << word("dark") << dark;
}

void TestColorSchemeManager::toggle()
{
    QFETCH(int, system);
    QFETCH(std::optional<QString>, before);
    QFETCH(std::optional<QString>, after);
    QFETCH(int, published);

    // The system scheme and the stored word are both set before the manager is built, so it starts
    // from the state the row describes.
    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::Value(system));
    if (before)
        m_store->set(ColorSchemeManager::kOverrideKey, *before);
    ColorSchemeManager manager(m_store);
    // The spy is attached after construction, so the count below covers the toggle alone.
    QSignalSpy spy(&manager, &ColorSchemeManager::currentSchemePublished);
    manager.toggleScheme();
    QCOMPARE(storedOverride(m_store), after);
    // One toggle publishes once, whether it stored a word or removed one.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<OrvelColorScheme>()), published);
    QCOMPARE(int(manager.currentScheme()), published);
}

// A legacy true becomes the word dark, but only where no override exists. A legacy false writes
// nothing, since light was then no explicit choice to keep. The legacy key has to be gone
// afterwards in every row.
void TestColorSchemeManager::migration_data()
{
    QTest::addColumn<QVariant>("legacy");
    QTest::addColumn<std::optional<QString>>("before");
    QTest::addColumn<std::optional<QString>>("after");
    const std::optional<QString> none;
    const auto word = [](const char* w) { return std::optional<QString>(QString::fromLatin1(w)); };
    QTest::newRow("dark, no override") << QVariant(true) << none << word("dark");
    QTest::newRow("light, no override") << QVariant(false) << none << none;
    QTest::newRow("dark never replaces an override") << QVariant(true) << word("light") << word("light");
    QTest::newRow("absent leaves the override") << QVariant() << word("dark") << word("dark");
    // Loose readings of an old store: a text is not a boolean.
    QTest::newRow("text is not a boolean") << QVariant(QStringLiteral("true")) << none << none;
}

void TestColorSchemeManager::migration()
{
    QFETCH(QVariant, legacy);
    QFETCH(std::optional<QString>, before);
    QFETCH(std::optional<QString>, after);

    // An invalid variant stands for a key that was never written, so nothing is stored for it.
    if (legacy.isValid())
        m_store->set(ColorSchemeManager::kLegacyKey, legacy);
    if (before)
        m_store->set(ColorSchemeManager::kOverrideKey, *before);
    // Building the manager is what runs the migration; there is no separate call.
    ColorSchemeManager manager(m_store);
    QCOMPARE(storedOverride(m_store), after);
    QVERIFY(!m_store->contains(ColorSchemeManager::kLegacyKey));
    // The migration ran on disk, not only in memory.
    UserDefaults::resetForTesting();
    const auto reread = UserDefaults::suite(QStringLiteral("test.scheme"));
    QVERIFY(!reread->contains(ColorSchemeManager::kLegacyKey));
    QCOMPARE(storedOverride(reread), after);
}

void TestColorSchemeManager::overrideIsCaseSensitive()
{
    m_store->set(ColorSchemeManager::kOverrideKey, QStringLiteral("Dark"));
    ColorSchemeManager manager(m_store);
    // The capital letter makes the word unknown, so the manager follows the system, which init set
    // to light.
    QVERIFY(!manager.override());
    QCOMPARE(int(manager.currentScheme()), int(OrvelColorScheme::light));
    // Left in place until a toggle overwrites it.
    QCOMPARE(storedOverride(m_store), std::optional<QString>(QStringLiteral("Dark")));
}

void TestColorSchemeManager::systemChangeReachesOnlyFollowingManagers()
{
    // The second manager needs a suite of its own, because an override in the shared one would fix
    // both managers.
    const auto other = UserDefaults::suite(QStringLiteral("test.scheme.fixed"));
    other->set(ColorSchemeManager::kOverrideKey, QStringLiteral("light"));
    ColorSchemeManager following(m_store);
    ColorSchemeManager fixed(other);
    QSignalSpy followingSpy(&following, &ColorSchemeManager::currentSchemePublished);
    QSignalSpy fixedSpy(&fixed, &ColorSchemeManager::currentSchemePublished);

    // Reporting the scheme that init already recorded is no change, so nothing is published.
    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::light); // already recorded
    QCOMPARE(followingSpy.count(), 0);

    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::dark);
    QCOMPARE(followingSpy.count(), 1);
    QCOMPARE(int(followingSpy.at(0).at(0).value<OrvelColorScheme>()), int(OrvelColorScheme::dark));
    // The fixed manager's visible scheme did not change, so it stays silent although the system
    // scheme did.
    QCOMPARE(fixedSpy.count(), 0);
    QCOMPARE(int(fixed.currentScheme()), int(OrvelColorScheme::light));
    QCOMPARE(int(ColorSchemeManager::systemScheme()), int(OrvelColorScheme::dark));

    // An override that happens to equal the new system scheme stays stored.
    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::light);
    // This differs from a toggle, which removes an override once its target equals the system
    // scheme.
    QCOMPARE(storedOverride(other), std::optional<QString>(QStringLiteral("light")));
    QCOMPARE(fixedSpy.count(), 0);
}

void TestColorSchemeManager::lateSubscriberGetsNothingReplayed()
{
    ColorSchemeManager manager(m_store);
    manager.toggleScheme();
    QSignalSpy spy(&manager, &ColorSchemeManager::currentSchemePublished);
    // Gives any queued delivery a chance to arrive; without it a replay through the event loop
    // would go unnoticed.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    // The connection itself works: this second toggle goes from dark back to following and is
    // counted.
    manager.toggleScheme();
    QCOMPARE(spy.count(), 1);
}

void TestColorSchemeManager::storeFallsBackToSuiteThenStandard()
{
    ColorSchemeManager::setDefaultsSuiteName(QStringLiteral("test.scheme.named"));
    {
        ColorSchemeManager manager;
        manager.toggleScheme();
        // The system is light here, so the toggle stores dark, and finding it in the named suite
        // shows which store the default constructor chose.
        QCOMPARE(storedOverride(UserDefaults::suite(QStringLiteral("test.scheme.named"))),
                 std::optional<QString>(QStringLiteral("dark")));
    }
    // A suite name that cannot be opened falls back to the standard store.
    ColorSchemeManager::setDefaultsSuiteName(QStringLiteral("../outside"));
    {
        ColorSchemeManager manager;
        // Comparing addresses shows that the manager uses the standard store itself, not another
        // store with equal contents.
        QCOMPARE(&manager.userDefaults(), &UserDefaults::standard());
    }
    // The suite name is static, so the rejected one must not stay behind for later tests.
    ColorSchemeManager::setDefaultsSuiteName(QStringLiteral("group.com.orvel1"));
}

void TestColorSchemeManager::managerEndsItsSubscription()
{
    // Held by pointer so that the manager can be destroyed before the system scheme changes.
    auto manager = std::make_unique<ColorSchemeManager>(m_store);
    manager.reset();
    // Nothing left to call: a change after the manager is gone must not touch it.
    ColorSchemeManager::systemSchemeDidChange(OrvelColorScheme::dark);
    // Shows that the change was processed with no manager left. A subscription that survived would
    // have called into the destroyed object on the way.
    QCOMPARE(int(ColorSchemeManager::systemScheme()), int(OrvelColorScheme::dark));
}

QTEST_MAIN(TestColorSchemeManager)
#include "tst_colorschememanager.moc"
