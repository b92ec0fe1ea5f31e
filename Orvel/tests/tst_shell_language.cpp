// Texts and the language menu: table lookup with the English fallback, placeholders, the stored
// override, the shown choice, and the restart prompt of a change.
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"
#include "shell/MacAppDelegate.h"

#include <support/TestHome.h>

#include <platform/UserDefaults.h>

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QtTest>

using Code = std::optional<QString>;
// QFETCH and addColumn carry values through the meta-type system, so the optional has to be
// declared to it, at namespace scope. An empty Code stands for "no language" in the tables below.
Q_DECLARE_METATYPE(Code)

class TestShellLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lookupFallsBackToEnglishThenKey();
    void format_data();
    void format();
    void preferredLocalization_data();
    void preferredLocalization();
    void effectiveLanguage_data();
    void effectiveLanguage();
    void overrideReadsOnlyUsableValues_data();
    void overrideReadsOnlyUsableValues();
    void systemLanguagesComeFromLanguageVariable();
    void displayNameIsOwnNameCapitalised();
    void menuListsSystemThenLanguagesAndShowsLanguageInEffect();
    void choosingStoredOverrideOrSystemWithoutOverrideAsksNothing();
    void confirmedChangeStoresOverrideAndRelaunches();
    void cancelledChangeKeepsEverything();
    void failedRelaunchKeepsOverrideAndDoesNotQuit();

private:
    // How often the three hooks of the environment were called, which tells how far a change got:
    // asked but not started means it was refused, started but not terminated means the new
    // instance failed or the quit is still queued.
    struct Calls {
        int asked = 0;
        int started = 0;
        int terminated = 0;
    };
    void installEnvironment(bool answer, bool startSucceeds);

    std::unique_ptr<testbed::TestHome> m_home;
    Calls m_calls;
    // The picker's environment is shared by the whole process, and the test hooks capture this
    // object, so the former hooks are kept here and put back by cleanup().
    LanguageMenuPicker::Environment m_saved;
};

// The home comes first, so that the defaults are reset and later filled with the test's own home
// in place. The relaunch flag and the language are process-wide and would otherwise carry over
// from the test before.
void TestShellLanguage::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    platform::UserDefaults::resetForTesting();
    m_saved = LanguageMenuPicker::environment();
    m_calls = {};
    LanguageMenuPicker::isRelaunching = false;
    l10n::setLanguage(QStringLiteral("en"));
}

// QtTest runs this after a failed check as well, so shared state is restored here and not at the
// end of the tests, which a failing QCOMPARE leaves early.
void TestShellLanguage::cleanup()
{
    LanguageMenuPicker::environment() = m_saved;
    LanguageMenuPicker::isRelaunching = false;
    l10n::setLanguage(QStringLiteral("en"));
    // Removed, not put back to a former value: a test that depends on the desktop's language sets
    // the variable itself.
    qunsetenv("LANGUAGE");
    // The stores write what they hold as they go: before their home does, or they make it again.
    platform::UserDefaults::resetForTesting();
    m_home.reset();
}

// Replaces the prompt, the new process and the quit with counters, so a change can run to its end
// inside the test process. The answer is the user's reply to the prompt; startSucceeds decides
// whether the new instance comes up.
void TestShellLanguage::installEnvironment(bool answer, bool startSucceeds)
{
    auto& env = LanguageMenuPicker::environment();
    env.confirmRestart = [this, answer](std::function<void(bool)> reply) {
        ++m_calls.asked;
        // The reply comes before confirmRestart returns, so storing and starting are done when
        // requestLanguage() returns, and tests can check them without waiting.
        reply(answer);
    };
    env.startNewInstance = [this, startSucceeds](QString* error) {
        ++m_calls.started;
        // The text reaches the log: failedRelaunchKeepsOverrideAndDoesNotQuit() expects it after
        // "Relaunch failed: ".
        if (!startSucceeds)
            *error = QStringLiteral("no executable");
        return startSucceeds;
    };
    env.terminate = [this] { ++m_calls.terminated; };
}

void TestShellLanguage::lookupFallsBackToEnglishThenKey()
{
    QCOMPARE(L10n(QStringLiteral("statusConnected")), QStringLiteral("Connected"));
    // The second argument picks the table; the same key in another table would not be found.
    QCOMPARE(L10n(QStringLiteral("menuCheckForUpdates"), l10n::direct), QStringLiteral("Check for Updates…"));
    // A language without tables reads the English ones, key by key.
    l10n::setLanguage(QStringLiteral("de"));
    QCOMPARE(L10n(QStringLiteral("statusConnected")), QStringLiteral("Connected"));
    // Unknown keys and tables show the key.
    QCOMPARE(L10n(QStringLiteral("noSuchKey")), QStringLiteral("noSuchKey"));
    QCOMPARE(L10n(QStringLiteral("statusConnected"), QStringLiteral("NoSuchTable")), QStringLiteral("statusConnected"));
    // The language is still "de" here, so the English pattern is found by the fallback first and
    // "1.2" is filled in afterwards.
    QCOMPARE(L10n(QStringLiteral("menuAboutText"), l10n::localizable, {QStringLiteral("1.2")}), QStringLiteral("Orvel 1.2"));
}

void TestShellLanguage::format_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("in order") << "%@ of %d" << QStringList{"a", "7"} << "a of 7";
    QTest::newRow("long forms") << "%ld/%lld/%u" << QStringList{"1", "2", "3"} << "1/2/3";
    // Positions count from 1: "%2$@" takes the second argument, "y", and "%1$@" the first, "x".
    QTest::newRow("positions") << "%2$@ then %1$@" << QStringList{"x", "y"} << "y then x";
    QTest::newRow("percent") << "100%% %@" << QStringList{"sure"} << "100% sure";
    // A placeholder without an argument turns into empty text, so the blank before it stays at the
    // end of the result.
    QTest::newRow("missing argument") << "%@ and %@" << QStringList{"one"} << "one and ";
    // Inserted text is not scanned again. Otherwise a value that holds a percent sign would be
    // taken for a placeholder and use up arguments.
    QTest::newRow("argument is not re-read") << "%@" << QStringList{"%@ %d"} << "%@ %d";
    // To printf "% o" would be an octal conversion with a space flag; here it is plain text and
    // stays as written.
    QTest::newRow("not a placeholder") << "50% off" << QStringList{} << "50% off";
    // A percent sign with nothing behind it is kept, and the scan has to stop at the end of the
    // pattern.
    QTest::newRow("trailing percent") << "odd %" << QStringList{} << "odd %";
}

void TestShellLanguage::format()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(l10n::format(pattern, args), expected);
}

// Matches the user's ordered wishes against the shipped languages. The result has the shipped
// spelling, not the one asked for, and is empty if nothing fits.
void TestShellLanguage::preferredLocalization_data()
{
    QTest::addColumn<QStringList>("preferences");
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<Code>("expected");
    const QStringList shipped{"de", "en", "pt-BR", "zh-Hans"};
    QTest::newRow("exact") << QStringList{"de"} << shipped << Code("de");
    // The encoding after the dot is dropped, the underscore counts as a hyphen, and "de-AT", which
    // is not shipped, falls back to "de".
    QTest::newRow("region to language") << QStringList{"de_AT.UTF-8"} << shipped << Code("de");
    // The fallback works the other way too: a bare language is served by a shipped regional form
    // of it.
    QTest::newRow("language to region") << QStringList{"pt"} << shipped << Code("pt-BR");
    QTest::newRow("case and separator") << QStringList{"PT_br"} << shipped << Code("pt-BR");
    // The order of the wishes counts for more than an exact match: "fr" has none, "en-GB" reaches
    // "en", and "de" is not looked at although it is shipped.
    QTest::newRow("first match wins") << QStringList{"fr", "en-GB", "de"} << shipped << Code("en");
    // "C" names no language, so the search goes on with the next wish.
    QTest::newRow("C locale skipped") << QStringList{"C", "de"} << shipped << Code("de");
    QTest::newRow("no match") << QStringList{"fr"} << shipped << Code();
    QTest::newRow("no preferences") << QStringList{} << shipped << Code();
    QTest::newRow("nothing shipped") << QStringList{"de"} << QStringList{} << Code();
}

void TestShellLanguage::preferredLocalization()
{
    QFETCH(QStringList, preferences);
    QFETCH(QStringList, available);
    QFETCH(Code, expected);
    QCOMPARE(LanguageMenuPicker::preferredLocalization(preferences, available), expected);
}

// Which entry the menu should show, from the stored override, the language the process runs in and
// the desktop's. An empty result stands for "System Language".
void TestShellLanguage::effectiveLanguage_data()
{
    QTest::addColumn<Code>("override");
    QTest::addColumn<Code>("current");
    QTest::addColumn<Code>("system");
    QTest::addColumn<Code>("expected");
    QTest::newRow("follows system") << Code() << Code("en") << Code("en") << Code();
    // Without an override, but running in English on a German desktop: "System Language" would be
    // misleading, so the language on screen is shown.
    QTest::newRow("system differs") << Code() << Code("en") << Code("de") << Code("en");
    QTest::newRow("no system") << Code() << Code("en") << Code() << Code("en");
    QTest::newRow("override in effect") << Code("de") << Code("de") << Code("en") << Code("de");
    // An override stored since the start takes effect with the next one; until then the running
    // language is shown.
    QTest::newRow("override not yet in effect") << Code("de") << Code("en") << Code("en") << Code("en");
    // With no running language known, the override is the best answer.
    QTest::newRow("no current") << Code("de") << Code() << Code("en") << Code("de");
}

void TestShellLanguage::effectiveLanguage()
{
    QFETCH(Code, override);
    QFETCH(Code, current);
    QFETCH(Code, system);
    QFETCH(Code, expected);
    QCOMPARE(LanguageMenuPicker::effectiveLanguage(override, current, system), expected);
}

// The override is a list of language codes in the defaults. A value of another shape, or a
// language that is not shipped, counts as no override.
void TestShellLanguage::overrideReadsOnlyUsableValues_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Code>("expected");
    QTest::newRow("absent") << QVariant() << Code();
    QTest::newRow("shipped") << QVariant(QVariantList{"en"}) << Code("en");
    // "en-GB" is reduced to the shipped "en", as in preferredLocalization().
    QTest::newRow("regional of shipped") << QVariant(QVariantList{"en-GB", "de"}) << Code("en");
    QTest::newRow("not shipped") << QVariant(QVariantList{"xx"}) << Code();
    QTest::newRow("empty list") << QVariant(QVariantList{}) << Code();
    QTest::newRow("not strings") << QVariant(QVariantList{1}) << Code();
    QTest::newRow("a string, not a list") << QVariant(QStringLiteral("en")) << Code();
}

void TestShellLanguage::overrideReadsOnlyUsableValues()
{
    QFETCH(QVariant, stored);
    QFETCH(Code, expected);
    // An invalid QVariant stands for the missing key, so nothing is written in that row.
    if (stored.isValid())
        platform::UserDefaults::standard().set(LanguageMenuPicker::overrideKey, stored);
    QCOMPARE(LanguageMenuPicker::overrideLanguage(), expected);
}

void TestShellLanguage::systemLanguagesComeFromLanguageVariable()
{
    // The variable holds codes separated by colons. The encoding is cut off, underscores become
    // hyphens and the empty item between the two colons is skipped, which leaves three entries.
    qputenv("LANGUAGE", "de_DE.UTF-8:de::en");
    QCOMPARE(LanguageMenuPicker::systemPreferredLanguages(), (QStringList{"de-DE", "de", "en"}));
    // Only English ships, so the desktop's language is English, and a start shows English.
    QCOMPARE(LanguageMenuPicker::systemLanguage(), Code("en"));
    QCOMPARE(LanguageMenuPicker::launchLanguage(), QStringLiteral("en"));
    qputenv("LANGUAGE", "fr");
    // French is not shipped, so the desktop has no usable language, yet a start still needs one
    // and takes English.
    QCOMPARE(LanguageMenuPicker::systemLanguage(), Code());
    QCOMPARE(LanguageMenuPicker::launchLanguage(), QStringLiteral("en"));
}

void TestShellLanguage::displayNameIsOwnNameCapitalised()
{
    QCOMPARE(LanguageMenuPicker::displayName(QStringLiteral("en")), QStringLiteral("American English"));
    QCOMPARE(LanguageMenuPicker::displayName(QStringLiteral("de")), QStringLiteral("Deutsch"));
    // French writes its own name in lower case, so the capital is added for the menu.
    QCOMPARE(LanguageMenuPicker::displayName(QStringLiteral("fr")), QStringLiteral("Français"));
    // An unknown code is shown as it stands, so its entry is not blank.
    QCOMPARE(LanguageMenuPicker::displayName(QStringLiteral("qq")), QStringLiteral("qq"));
}

void TestShellLanguage::menuListsSystemThenLanguagesAndShowsLanguageInEffect()
{
    // The desktop's language now equals the running one, which is the case where
    // effectiveLanguage() returns nothing and the first entry is checked.
    qputenv("LANGUAGE", "en");
    QWidget parent;
    QMenu* menu = LanguageMenuPicker::makeMenu(&parent);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(menu->title(), QStringLiteral("Language"));
    // "System Language", the separator and the one shipped language. Other tests trigger index 2
    // as English, so another shipped language can shift more than this count.
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("System Language"));
    QVERIFY(actions.at(1)->isSeparator());
    QCOMPARE(actions.at(2)->data().toString(), QStringLiteral("en"));
    QVERIFY(!LanguageMenuPicker::availableLocalizations().contains(QStringLiteral("Base")));
    // No override and the desktop's language in effect: "System Language" is chosen.
    QVERIFY(actions.at(0)->isChecked());

    // A stored override of the language in effect shows that language instead.
    platform::UserDefaults::standard().set(LanguageMenuPicker::overrideKey, QVariantList{"en"});
    // The check mark is brought up to date when the menu is about to show; the signal alone does
    // that without opening a popup.
    Q_EMIT menu->aboutToShow();
    QVERIFY(actions.at(2)->isChecked());
    QVERIFY(!actions.at(0)->isChecked());
}

// The prompt would be answered with yes, so a needless question would show in the counts of both
// asked and started. Nothing is asked because the choice equals what is stored: first no override,
// then "en".
void TestShellLanguage::choosingStoredOverrideOrSystemWithoutOverrideAsksNothing()
{
    installEnvironment(true, true);
    LanguageMenuPicker::requestLanguage(std::nullopt);
    QCOMPARE(m_calls.asked, 0);
    platform::UserDefaults::standard().set(LanguageMenuPicker::overrideKey, QVariantList{"en"});
    LanguageMenuPicker::requestLanguage(QStringLiteral("en"));
    QCOMPARE(m_calls.asked, 0);
    QCOMPARE(m_calls.started, 0);
}

void TestShellLanguage::confirmedChangeStoresOverrideAndRelaunches()
{
    installEnvironment(true, true);
    auto& defaults = platform::UserDefaults::standard();
    // Choosing the desktop's own language explicitly while following it still asks.
    QWidget parent;
    QMenu* menu = LanguageMenuPicker::makeMenu(&parent);
    // The choice is compared with the stored override, not with the language on screen: none is
    // stored yet, so picking English is a change even while English is showing.
    menu->actions().at(2)->trigger();
    QCOMPARE(m_calls.asked, 1);
    // Stored as a list of one code, the form overrideLanguage() reads.
    QCOMPARE(defaults.array(LanguageMenuPicker::overrideKey), std::optional<QVariantList>(QVariantList{"en"}));
    QCOMPARE(defaults.boolean(LanguageMenuPicker::showWindowAtNextLaunchKey), std::optional<bool>(true));
    QCOMPARE(m_calls.started, 1);
    // The quit comes on the next turn of the event loop, flagged so that it is immediate.
    QCOMPARE(m_calls.terminated, 0);
    QTRY_COMPARE(m_calls.terminated, 1);
    QVERIFY(LanguageMenuPicker::isRelaunching);

    // Back to the system: the override is removed after confirmation.
    LanguageMenuPicker::requestLanguage(std::nullopt);
    QCOMPARE(m_calls.asked, 2);
    QVERIFY(!defaults.contains(LanguageMenuPicker::overrideKey));
    QTRY_COMPARE(m_calls.terminated, 2);
}

void TestShellLanguage::cancelledChangeKeepsEverything()
{
    installEnvironment(false, true);
    QWidget parent;
    QMenu* menu = LanguageMenuPicker::makeMenu(&parent);
    // The last check depends on this: with no override and both the running and the desktop's
    // language "en", entry 0 is the one to show.
    qputenv("LANGUAGE", "en");
    // Triggering a checkable action moves the check mark before the handler runs, so a refusal has
    // to move it back.
    menu->actions().at(2)->trigger();
    QCOMPARE(m_calls.asked, 1);
    QCOMPARE(m_calls.started, 0);
    QVERIFY(!platform::UserDefaults::standard().contains(LanguageMenuPicker::overrideKey));
    QVERIFY(!platform::UserDefaults::standard().contains(LanguageMenuPicker::showWindowAtNextLaunchKey));
    // The menu goes back to the language in effect.
    QVERIFY(menu->actions().at(0)->isChecked());
}

void TestShellLanguage::failedRelaunchKeepsOverrideAndDoesNotQuit()
{
    installEnvironment(true, false);
    // Has to be announced before the call that logs it, and the test fails if the message does not
    // come.
    QTest::ignoreMessage(QtCriticalMsg, "Relaunch failed: no executable");
    LanguageMenuPicker::requestLanguage(QStringLiteral("en"));
    QCOMPARE(m_calls.started, 1);
    // A quit would come on the next turn of the event loop, so one turn has to pass before a count
    // of 0 proves anything.
    QCoreApplication::processEvents();
    QCOMPARE(m_calls.terminated, 0);
    QVERIFY(!LanguageMenuPicker::isRelaunching);
    auto& defaults = platform::UserDefaults::standard();
    // The change was confirmed, so it stays stored and can take effect at the next start.
    QVERIFY(defaults.contains(LanguageMenuPicker::overrideKey));
    QCOMPARE(defaults.boolean(LanguageMenuPicker::showWindowAtNextLaunchKey), std::optional<bool>(true));
}

// Menus and widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestShellLanguage)
#include "tst_shell_language.moc"
