// What's New and the quantum-safe prompt: the show rule and the built-in announcement; the screen's
// pages, buttons and keys for the announcement's shapes; the quantum-safe card's lock, source and
// confetti; the quantum-safe screen's report and its 0.4 s call on the fake clock; the root view
// showing What's New once, never signed out, and carrying out its actions; renders of both pages
// and of the quantum-safe screen in light and dark (build/Orvel/renders/whatsnew-*.png,
// quantumsafe-*.png).
#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include "breach/BreachScannerService.h"
#include "breach/BreachScannerStore.h"
#include "main/MainScreen.h"
#include "main/RootView.h"
#include "menu/MenuScreen.h"
#include "messages/AnnouncementPicture.h"
#include "messages/QuantumSafeCard.h"
#include "messages/QuantumSafeScreen.h"
#include "messages/WhatsNewAnnouncement.h"
#include "messages/WhatsNewScreen.h"
#include "resources/L10n.h"
#include "main/WindowRouting.h"
#include "ui/BrandSwitch.h"
#include "ui/StyledButton.h"

#include <trackers/QuantumSafePromptRecord.h>

#include "api/MainBundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

using namespace appmodeltest;
using Screen = WhatsNewAnnouncement::Screen;
using Action = WhatsNewAnnouncement::Action;
using Layer = RootView::Layer;

// Qt's data tables carry their cells in QVariant, so a type used in addColumn and QFETCH is
// declared as a metatype here, at global scope.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(WhatsNewAnnouncement)

namespace {

// An action as a test table's value.
struct ActionCase {
    // An empty optional stands for closing the announcement without an action, and is a table
    // value like the others.
    std::optional<Action> action;
    friend bool operator==(const ActionCase&, const ActionCase&) = default;
    // No value orders before another, while == still compares the actions. The type serves as a
    // table cell but not as a sort or map key: an ordered map would take two different actions for
    // the same key.
    friend bool operator<(const ActionCase&, const ActionCase&) { return false; }
};

QString menuText(const char* key)
{
    // Expected words are read from the menu table, so a reworded text does not break the tests. A
    // comparison with this shows that the screen used that key, not that the key has a text;
    // builtInAndScreenWords checks the latter for the announcement.
    return L10n(QString::fromLatin1(key), l10n::menuLocalizable);
}

// A one-page announcement to vary.
WhatsNewAnnouncement onePage()
{
    // Neither next, steps nor quantumSwitch is set, so this counts as one page and reports no
    // quantum-safe prompt. The chip, headline and body each hold a hyphen, which
    // hyphensInHeadlinesOnly relies on.
    WhatsNewAnnouncement a;
    a.id = QStringLiteral("test");
    a.picture = WhatsNewAnnouncement::Picture::asset(QStringLiteral("wnPic1"));
    a.chip = QStringLiteral("new-ish");
    a.headline = QStringLiteral("A well-known headline");
    a.body = QStringLiteral("A paragraph with a hyphen-word.");
    // The order matters: hyphensInHeadlinesOnly expects the first row to have no line, and so one
    // label, and the second to have both, and so two.
    a.rows = {{QStringLiteral("bell"), QStringLiteral("Only a title"), QString()},
              {QStringLiteral("lock"), QStringLiteral("Title"), QStringLiteral("Line")}};
    a.actionLabel = QStringLiteral("Go");
    a.action = Action {Screen::servers};
    a.secondary = QStringLiteral("Later");
    return a;
}

// Records what a screen hands back.
struct Closes {
    // An empty list means the screen has not closed; an entry holding nullopt means it closed
    // without an action. The tests compare the whole list, so a second hand-back fails too.
    QList<std::optional<Action>> calls;
    WhatsNewScreen::OnClose recorder()
    {
        // The callback holds a pointer to this object, so a Closes has to outlive the screen it
        // records. The tests declare it before the screen for that reason.
        return [this](const std::optional<Action>& action) { calls << action; };
    }
};

// A key pressed in the widget's window, made the active one as the app's window is.
void pressKey(QWidget& widget, Qt::Key key)
{
    // The key goes to the top-level window and not to the widget passed in, so a page inside the
    // root view gets it the way it would in the app.
    QWidget* window = widget.window();
    QApplication::setActiveWindow(window);
    // A failure here returns from this helper alone; the calling test carries on and its next
    // check reports the rest.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, key);
    QCoreApplication::processEvents();
}

QList<QWidget*> rowsOf(WhatsNewScreen& screen)
{
    // The search covers the current page's content and goes by object name, so after a page turn
    // the count is that of the new page. The rows come in child order, which the tests use as
    // their order on the page.
    QList<QWidget*> rows;
    for (auto* w : screen.pageContent()->findChildren<QWidget*>()) {
        if (w->objectName().startsWith(QStringLiteral("whatsNew.row.")))
            rows << w;
    }
    return rows;
}

QString pictureOf(WhatsNewScreen& screen)
{
    // A page without a picture gives a marker text, so a comparison fails with a readable message
    // instead of a null access. labelText does the same for a missing label.
    auto* picture = screen.pageContent()->findChild<AnnouncementPicture*>();
    return picture ? picture->name() : QStringLiteral("<none>");
}

QString labelText(QWidget* root, const char* name)
{
    // Only labels under the given root are searched. Passing the page's content keeps texts
    // elsewhere on the screen out of the result.
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// The version the app reports for the life of the object.
struct Version {
    explicit Version(const QString& version)
    {
        // The other bundle fields are copied first, so the version alone changes.
        MainBundle::Info info = MainBundle::info();
        info.shortVersion = version;
        MainBundle::setInfo(info);
    }
    // This goes back to the app's built values, not to whatever was set before. Two of these alive
    // at once would both be undone by the first one destroyed.
    ~Version() { MainBundle::reset(); }
};

// A root view whose pages other than What's New are plain widgets.
struct Root {
    // The view is given a pointer to alerts and a callback that appends to opened. Both are
    // declared before it and are therefore destroyed after it; keep that order.
    RecordingAlertPresenter alerts;
    QList<QUrl> opened;
    // Set when the root builds its quantum-safe page, so it holds nothing until that page has been
    // opened once.
    RootView::Action closeQuantumSafe;
    std::unique_ptr<RootView> view;

    Root(Fixture& f, BreachScannerStore* breaches = nullptr)
    {
        RootView::Pages pages;
        // Each call makes a new, named, empty widget. With these pages the tests check which page
        // the root opens, not what is on it.
        auto plain = [](const char* name) {
            auto* w = new QWidget;
            w->setObjectName(QString::fromLatin1(name));
            return w;
        };
        pages.login = [plain](RootView::Action, RootView::Action) { return plain("login"); };
        pages.serverList = [plain](RootView::Action) { return plain("servers"); };
        pages.menu = [plain](RootView::Action) { return plain("menu"); };
        // The lambda keeps the root's own close callback, so a test can close the page along the
        // path the real one would take. It captures this, so a Root must stay where it was built.
        pages.quantumSafe = [this, plain](analytics::AnalyticsQuantumSafeSource, RootView::Action, RootView::Action,
                                          RootView::Action onClose) {
            closeQuantumSafe = onClose;
            return plain("quantumSafe");
        };
        RootView::Options options {&alerts, nullptr, [] { return true; }, breaches};
        view = std::make_unique<RootView>(*f.model, f.theme, std::move(pages), std::move(options));
        view->setOpenURL([this](const QUrl& url) { opened << url; });
        view->resize(400, 700);
    }
    // The cast is unchecked and holds because Root leaves the What's New page to the root view.
    // The result is null while that layer is not open.
    WhatsNewScreen* screen() const { return static_cast<WhatsNewScreen*>(view->layer(Layer::whatsNew)); }
};

} // namespace

// This has to follow the unnamed namespace: the macro belongs at global scope and needs the
// complete type.
Q_DECLARE_METATYPE(ActionCase)

class TestWhatsNew : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. The record is shared by the whole process
    // and remembers which sources were reported, so without the reset the prompt counts would
    // depend on which tests ran earlier.
    void init() { analytics::QuantumSafePromptRecord::shared().reset(); }

    void showRule_data();
    void showRule();
    void theAppAsBuiltIsTheAnnouncedRelease();
    void builtInAndScreenWords();
    void builtInPages();
    void announcementShapes_data();
    void announcementShapes();
    void hyphensInHeadlinesOnly();
    void firstPageReportsThePrompt();
    void quantumCardFlips();
    void quantumCardLocksWhileConnected();
    void quantumScreenOpenedOnAfterDelay();
    void rootShowsWhatsNewOnce();
    void rootWaitsForItsMoment();
    void rootCarriesOutActions_data();
    void rootCarriesOutActions();
    void renders();
};

void TestWhatsNew::showRule_data()
{
    // The version is optional so that no version at all and an empty one are separate rows.
    QTest::addColumn<std::optional<QString>>("version");
    QTest::addColumn<bool>("seen");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<bool>("due");
    const QStringList none;
    const QStringList testing {QStringLiteral("orvel"), QStringLiteral("-uiTesting")};
    // These versions are due as a match on the start of the text gives it: 3.11 opens each of
    // them, 3.110 included.
    for (const char* v : {"3.11", "3.11.0", "3.11.2", "3.110"})
        QTest::addRow("%s unseen", v) << std::optional<QString>(QString::fromLatin1(v)) << false << none << false << true;
    // None of these begins with 3.11: 3.10.9 and 3.12 differ in the second number, the empty text
    // has nothing to match, and the last one begins with a space.
    for (const char* v : {"3.10.9", "3.12", "", " 3.11"})
        QTest::addRow("'%s' unseen", v) << std::optional<QString>(QString::fromLatin1(v)) << false << none << false << false;
    QTest::newRow("no version") << std::optional<QString>() << false << none << false << false;
    QTest::newRow("3.11.0 seen") << std::optional<QString>(QStringLiteral("3.11.0")) << true << none << false << false;
    QTest::newRow("ui test without variable")
        << std::optional<QString>(QStringLiteral("3.11.0")) << false << testing << false << false;
    // Under the UI-test argument the variable decides alone: version 1.0 and an announcement
    // already seen would each rule it out otherwise. The row before shows the reverse, where a
    // matching, unseen version is not due without the variable.
    QTest::newRow("ui test with variable, seen") << std::optional<QString>(QStringLiteral("1.0")) << true << testing << true << true;
    // The argument has to match as a whole. With -uiTestingX the ordinary rule stays in force, and
    // 3.11.0 unseen is due.
    QTest::newRow("look-alike argument")
        << std::optional<QString>(QStringLiteral("3.11.0")) << false << QStringList {QStringLiteral("-uiTestingX")} << false << true;
    // The variable counts for nothing without the argument, so the seen flag still holds the
    // announcement back.
    QTest::newRow("variable alone") << std::optional<QString>(QStringLiteral("3.11.0")) << true << none << true << false;
}

void TestWhatsNew::showRule()
{
    QFETCH(std::optional<QString>, version);
    QFETCH(bool, seen);
    QFETCH(QStringList, arguments);
    QFETCH(bool, variable);
    QFETCH(bool, due);
    // This form takes all its inputs as values, so each row is checked here without touching the
    // process.
    QCOMPARE(WhatsNewAnnouncement::shouldShowBuiltIn({arguments, variable, version, seen}), due);

    // The process's own inputs: the bundle's version and the stored flag.
    if (!arguments.isEmpty() || variable)
        return;
    // Rows with arguments or the variable have returned by now, because the part below sets up
    // only the version and the stored flag.
    AccountSandbox sandbox;
    Version bundle(version.value_or(QString()));
    // Version can set a text but not remove it, so for the row without a version the empty text is
    // taken out again. Otherwise that row would repeat the empty-version one.
    if (!version) {
        MainBundle::Info info = MainBundle::info();
        info.shortVersion.reset();
        MainBundle::setInfo(info);
    }
    // The flag is written for false as well, so the row does not lean on what the store held
    // before.
    platform::UserDefaults::standard().set(WhatsNewAnnouncement::seenKey, seen);
    QCOMPARE(WhatsNewAnnouncement::shouldShowBuiltIn(), due);
}

// The release the announcement speaks of: the app's own version makes it due.
void TestWhatsNew::theAppAsBuiltIsTheAnnouncedRelease()
{
    AccountSandbox sandbox;
    MainBundle::reset();
    // The release is spelled out, so raising the app's version fails here first and calls for a
    // decision about the announcement.
    QCOMPARE(MainBundle::info().shortVersion, std::optional<QString>(QStringLiteral("3.11.0")));
    QVERIFY(WhatsNewAnnouncement::shouldShowBuiltIn());
}

void TestWhatsNew::builtInAndScreenWords()
{
    const WhatsNewAnnouncement a = WhatsNewAnnouncement::builtIn();
    // Two separate builds have to compare equal, as rootShowsWhatsNewOnce compares the shown
    // announcement with a fresh one.
    QCOMPARE(a, WhatsNewAnnouncement::builtIn());
    QCOMPARE(a.id, QStringLiteral("release-3.11.0"));
    QVERIFY(a.next && !a.steps && a.quantumSwitch);
    QCOMPARE(a.action, std::optional<Action>(Action {Screen::breachScanner}));
    WhatsNewAnnouncement changed = a;
    changed.quantumSwitch = false;
    QVERIFY(changed != a);
    changed = a;
    // The write goes through next, so the inequality with a below also shows that a copy has its
    // own next page; a shared one would have changed in both.
    changed.next->picture = WhatsNewAnnouncement::Picture::remote(QUrl(QStringLiteral("https://a.test/p.png")),
                                                                  QUrl(QStringLiteral("https://a.test/d.png")));
    WhatsNewAnnouncement otherDark = changed;
    // The two announcements differ in the second picture address alone, d.png against e.png, so
    // equality has to reach down to that field.
    otherDark.next->picture = WhatsNewAnnouncement::Picture::remote(QUrl(QStringLiteral("https://a.test/p.png")),
                                                                    QUrl(QStringLiteral("https://a.test/e.png")));
    QVERIFY(changed != a && changed != otherDark);

    // Every text of it is in the English tables: no key shows.
    for (const QString& text : {a.chip, a.headline, a.actionLabel, a.secondary, a.next->headline}) {
        // The keys start with wn and a missing one shows as itself, so a text with that start
        // means the table has no entry for it.
        QVERIFY2(!text.isEmpty() && !text.startsWith(QStringLiteral("wn")), qPrintable(text));
    }
    // Lines are not required to have text, since a row may be a title alone; they are only checked
    // for a key showing through.
    for (const auto& row : a.rows + a.next->rows)
        QVERIFY2(!row.title.startsWith(QStringLiteral("wn")) && !row.line.startsWith(QStringLiteral("wn")), qPrintable(row.title));

    // A key missing from the tables shows as the composed key itself.
    const auto missing = WhatsNewAnnouncement::Row::localized(QStringLiteral("bell"), QStringLiteral("noSuchRow"));
    // The key is made by adding Title and Body to the row's name: noSuchRow gives noSuchRowTitle
    // and noSuchRowBody.
    QCOMPARE(missing, (WhatsNewAnnouncement::Row {QStringLiteral("bell"), QStringLiteral("noSuchRowTitle"),
                                                  QStringLiteral("noSuchRowBody")}));

    const QStringList words {"breach_scanner", "breach_add_email", "servers", "settings", "account", "my_server"};
    for (const QString& word : words) {
        // Each word goes to its screen and back to the same word, so the two directions cannot
        // drift apart unnoticed.
        const auto screen = WhatsNewAnnouncement::screen(word);
        QVERIFY(screen);
        QCOMPARE(WhatsNewAnnouncement::rawValue(*screen), word);
        // A screen hashes as its word does, so the hash follows the word and not the enumerator's
        // position.
        QCOMPARE(qHash(*screen), qHash(word));
    }
    // Words match exactly: a capital, a leading space, a hyphen for the underscore and an empty
    // text each give no screen.
    for (const char* bad : {"Breach_scanner", " servers", "my-server", ""})
        QVERIFY(!WhatsNewAnnouncement::screen(QString::fromLatin1(bad)));
}

void TestWhatsNew::builtInPages()
{
    Fixture f;
    f.make();
    Closes closes;
    WhatsNewScreen screen(*f.model, f.theme, WhatsNewAnnouncement::builtIn(), [] {}, closes.recorder());
    screen.resize(400, 700);
    screen.show();

    // The quantum-safe page: picture, tag, headline, two rows, the card; only the continue button.
    QCOMPARE(pictureOf(screen), QStringLiteral("wnPicQS"));
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.chip"), menuText("wnChip"));
    // The screen swaps the hyphens in headlines, so the expected text has to pass through the same
    // function.
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.headline"), WhatsNewScreen::unbrokenHyphens(menuText("wn311QsHead2")));
    QCOMPARE(rowsOf(screen).size(), 2);
    QVERIFY(screen.pageContent()->findChild<QuantumSafeCard*>());
    QCOMPARE(screen.primaryButton()->objectName(), QStringLiteral("whatsNew.continue"));
    QCOMPARE(screen.primaryButton()->text(), menuText("wnContinue"));
    QVERIFY(!screen.secondaryButton()->isVisible());
    // This page shows no secondary button, and Escape has nothing to stand for: it must neither
    // close the screen nor turn the page.
    pressKey(screen, Qt::Key_Escape);
    QVERIFY(closes.calls.isEmpty());

    // Return turns to the breach page; Escape now closes with nothing.
    pressKey(screen, Qt::Key_Return);
    QCOMPARE(screen.page(), 1);
    QCOMPARE(pictureOf(screen), QStringLiteral("wnPic1"));
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.chip"), menuText("wnChip"));
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.headline"), menuText("wn311BreachHead"));
    QCOMPARE(rowsOf(screen).size(), 3);
    QVERIFY(!screen.pageContent()->findChild<QuantumSafeCard*>());
    // primaryButton() now goes by another name. The object name tells a button that turns the page
    // from one that closes the screen with the action.
    QCOMPARE(screen.primaryButton()->objectName(), QStringLiteral("whatsNew.action"));
    QCOMPARE(screen.primaryButton()->text(), menuText("wn311BreachButton"));
    QVERIFY(screen.secondaryButton()->isVisible());
    QCOMPARE(screen.secondaryButton()->text(), menuText("wnNotNow"));
    QCOMPARE(screen.secondaryButton()->objectName(), QStringLiteral("whatsNew.secondary"));
    pressKey(screen, Qt::Key_Escape);
    // One entry, holding nothing: Escape did what the secondary button stands for and left the
    // breach scanner action out.
    QCOMPARE(closes.calls, (QList<std::optional<Action>> {std::nullopt}));
    // Closed: nothing more is handed back.
    pressKey(screen, Qt::Key_Return);
    QCOMPARE(closes.calls.size(), 1);

    // Return on the last page presses the primary button.
    Closes second;
    // The first screen has closed and hands nothing back any more, so the action needs a fresh
    // one. Its page is turned by mouse here, which covers the other way through the continue
    // button.
    WhatsNewScreen again(*f.model, f.theme, WhatsNewAnnouncement::builtIn(), [] {}, second.recorder());
    again.show();
    QTest::mouseClick(again.primaryButton(), Qt::LeftButton);
    QCOMPARE(again.page(), 1);
    pressKey(again, Qt::Key_Return);
    QCOMPARE(second.calls, (QList<std::optional<Action>> {Action {Screen::breachScanner}}));
}

void TestWhatsNew::announcementShapes_data()
{
    QTest::addColumn<WhatsNewAnnouncement>("announcement");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("secondary");

    WhatsNewAnnouncement a = onePage();
    QTest::newRow("one page") << a << 1 << true;
    // This is the one row without a secondary button, so it is the one that runs
    // announcementShapes to its last line.
    a.secondary.clear();
    a.action.reset();
    QTest::newRow("one page, no secondary, no action") << a << 1 << false;
    a = onePage();
    // An empty label must not hide the button, or the page would lose its way to the action.
    a.actionLabel.clear();
    QTest::newRow("empty label") << a << 1 << true;
    a = onePage();
    // The steps add a page although next is unset: one for the announcement and one for the steps
    // makes two.
    a.steps = WhatsNewAnnouncement::Steps {std::nullopt, QString(), QStringLiteral("Steps"), {}};
    QTest::newRow("steps without next") << a << 2 << true;
}

void TestWhatsNew::announcementShapes()
{
    QFETCH(WhatsNewAnnouncement, announcement);
    QFETCH(int, pages);
    QFETCH(bool, secondary);
    Fixture f;
    f.make();
    Closes closes;
    WhatsNewScreen screen(*f.model, f.theme, announcement, [] {}, closes.recorder());
    screen.resize(400, 700);
    screen.show();
    QCOMPARE(WhatsNewScreen::pageCount(announcement), pages);
    QCOMPARE(screen.findChildren<QWidget*>().size() > 0, true);
    // With two pages the screen starts on the continue button. After the click the checks below
    // apply to the last page, as they do at once for one page.
    if (pages == 2) {
        QCOMPARE(screen.primaryButton()->objectName(), QStringLiteral("whatsNew.continue"));
        QTest::mouseClick(screen.primaryButton(), Qt::LeftButton);
        // The steps page is counted but not drawn: the page area is empty.
        QVERIFY(!screen.pageContent()->findChild<AnnouncementPicture*>());
        QVERIFY(rowsOf(screen).isEmpty());
    }
    QCOMPARE(screen.primaryButton()->objectName(), QStringLiteral("whatsNew.action"));
    QCOMPARE(screen.primaryButton()->text(), announcement.actionLabel);
    QVERIFY(screen.primaryButton()->isVisible());
    QCOMPARE(screen.secondaryButton()->isVisible(), secondary);
    pressKey(screen, Qt::Key_Escape);
    // Escape closes only where the secondary button exists, so the list holds one entry with it
    // and none without.
    QCOMPARE(closes.calls.size(), secondary ? 1 : 0);
    if (secondary) {
        QCOMPARE(closes.calls.first(), std::optional<Action>());
        return;
    }
    // The primary button hands back the action as it is, none included.
    QTest::mouseClick(screen.primaryButton(), Qt::LeftButton);
    // In the row that gets here the action is empty, so the expected list has one entry holding
    // nullopt: the screen closed, with nothing to carry out.
    QCOMPARE(closes.calls, (QList<std::optional<Action>> {announcement.action}));
}

void TestWhatsNew::hyphensInHeadlinesOnly()
{
    Fixture f;
    f.make();
    // The screen is not shown in this test; the labels and rows are there once it is constructed.
    WhatsNewScreen screen(*f.model, f.theme, onePage(), [] {}, [](const std::optional<Action>&) {});
    // U+2011 is the non-breaking hyphen, which keeps a word such as well-known on one line. The
    // body and the chip below keep the plain hyphen.
    const QString nb(QChar(0x2011));
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.headline"), QStringLiteral("A well") + nb + QStringLiteral("known headline"));
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.body"), onePage().body);
    QCOMPARE(labelText(screen.pageContent(), "whatsNew.chip"), QStringLiteral("new-ish"));
    // A row without a line is its title alone, read out as one element.
    const QList<QWidget*> rows = rowsOf(screen);
    QCOMPARE(rows.at(0)->findChildren<QLabel*>().size(), 1);
    QCOMPARE(rows.at(1)->findChildren<QLabel*>().size(), 2);
    // The title and line are joined with a comma and a space, so a screen reader gets the row as
    // one phrase.
    QCOMPARE(rows.at(1)->accessibleName(), QStringLiteral("Title, Line"));
    auto* heading = QAccessible::queryAccessibleInterface(screen.pageContent()->findChild<QLabel*>(QStringLiteral("whatsNew.headline")));
    QCOMPARE(heading->role(), QAccessible::Heading);
    QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("A well") + nb + QStringLiteral("known headline"));
}

void TestWhatsNew::firstPageReportsThePrompt()
{
    Fixture f;
    f.make();
    auto prompts = [&f] { return f.count(analytics::AnalyticsEvent::quantumSafePromptShown); };
    WhatsNewAnnouncement plain = onePage();
    WhatsNewScreen without(*f.model, f.theme, plain, [] {}, [](const std::optional<Action>&) {});
    without.show();
    QCOMPARE(prompts(), 0);
    // Each round builds and destroys its own screen, so what stops the second report has to live
    // outside the screen.
    for (int i = 0; i < 2; ++i) {
        WhatsNewScreen screen(*f.model, f.theme, WhatsNewAnnouncement::builtIn(), [] {}, [](const std::optional<Action>&) {});
        screen.show();
    }
    // Shown twice, sent once per run.
    QCOMPARE(prompts(), 1);
    QCOMPARE(f.last(analytics::AnalyticsEvent::quantumSafePromptShown)->value(QStringLiteral("source")),
             analytics::AnalyticsValue(QStringLiteral("whats_new")));
}

void TestWhatsNew::quantumCardFlips()
{
    Fixture f;
    AppModel& model = f.make();
    int confetti = 0;
    QuantumSafeCard card(model, f.theme, analytics::AnalyticsQuantumSafeSource::whatsNew, QuantumSafeScreen::colors(false),
                         [&confetti] { ++confetti; });
    card.resize(400, 80);
    card.show();
    QCOMPARE(card.toggle()->objectName(), QStringLiteral("quantumSafe.switch"));
    QVERIFY(!card.toggle()->isChecked() && !model.postQuantum());

    QTest::mouseClick(card.toggle(), Qt::LeftButton);
    QVERIFY(model.postQuantum());
    QCOMPARE(confetti, 1);
    auto toggled = f.last(analytics::AnalyticsEvent::featureToggled);
    QVERIFY(toggled);
    QCOMPARE(toggled->value(QStringLiteral("source")), analytics::AnalyticsValue(QStringLiteral("whats_new")));
    QCOMPARE(toggled->value(QStringLiteral("on")), analytics::AnalyticsValue(true));
    // The card's source marks the event it causes. The model's own source reads settings
    // afterwards, so whats_new does not stay behind in it.
    QCOMPARE(model.postQuantumSource(), analytics::AnalyticsQuantumSafeSource::settings);

    QTest::mouseClick(card.toggle(), Qt::LeftButton);
    QVERIFY(!model.postQuantum());
    // Turning the switch off gives no confetti, so the count stays at 1.
    QCOMPARE(confetti, 1);
    QCOMPARE(f.last(analytics::AnalyticsEvent::featureToggled)->value(QStringLiteral("on")), analytics::AnalyticsValue(false));

    // A change made elsewhere shows on the card and asks for no confetti.
    model.setPostQuantum(true);
    QVERIFY(card.toggle()->isChecked());
    QCOMPARE(confetti, 1);
}

void TestWhatsNew::quantumCardLocksWhileConnected()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    model.setSelectedServer(f.catalogue.list.at(1));
    // The card is built while disconnected, so the lock seen below has to come from following the
    // model and not from the state at construction.
    QuantumSafeCard card(model, f.theme, analytics::AnalyticsQuantumSafeSource::settings, QuantumSafeScreen::colors(true), [] {});
    card.resize(400, 120);
    card.show();
    QVERIFY(card.toggle()->isEnabled() && !card.note()->isVisible());

    model.toggleConnection(analytics::ConnectSource::button);
    f.settle();
    QCOMPARE(model.state(), ConnectionState::connecting);
    QVERIFY(!card.toggle()->isEnabled() && card.note()->isVisible());
    QCOMPARE(card.note()->text(), L10n(QStringLiteral("settingsLockedWhileConnected")));
    // The note and the disabled look are not enough: a click on the locked switch must leave the
    // model unchanged.
    QTest::mouseClick(card.toggle(), Qt::LeftButton);
    QVERIFY(!model.postQuantum());

    f.succeed();
    QCOMPARE(model.state(), ConnectionState::connected);
    QVERIFY(!card.toggle()->isEnabled() && card.note()->isVisible());

    model.disconnect(analytics::DisconnectReason::user);
    f.settle();
    QCOMPARE(model.state(), ConnectionState::disconnected);
    QVERIFY(card.toggle()->isEnabled() && !card.note()->isVisible());
    // After the disconnect the switch must work again as well as look enabled, so the same click
    // now changes the model.
    QTest::mouseClick(card.toggle(), Qt::LeftButton);
    QVERIFY(model.postQuantum());
}

void TestWhatsNew::quantumScreenOpenedOnAfterDelay()
{
    Fixture f;
    AppModel& model = f.make();
    // The counters run on through all the screens of this test: openedOn goes 1, 2, 4 and 5. The
    // model's setting carries over too, so the steps depend on their order.
    int openedOn = 0, closed = 0, confetti = 0;
    auto make = [&](analytics::AnalyticsQuantumSafeSource source) {
        auto screen = std::make_unique<QuantumSafeScreen>(model, f.theme, source, [&confetti] { ++confetti; },
                                                          [&openedOn] { ++openedOn; }, [&closed] { ++closed; });
        screen->resize(400, 700);
        screen->show();
        return screen;
    };

    // Off: nothing is scheduled, also when the user then turns it on (that gives confetti).
    auto off = make(analytics::AnalyticsQuantumSafeSource::eventLink);
    QCOMPARE(f.count(analytics::AnalyticsEvent::quantumSafePromptShown), 1);
    QCOMPARE(f.last(analytics::AnalyticsEvent::quantumSafePromptShown)->value(QStringLiteral("source")),
             analytics::AnalyticsValue(QStringLiteral("event_link")));
    // This click turns the setting on in the shared model, and every screen built later in the
    // test therefore starts with it on.
    QTest::mouseClick(off->card()->toggle(), Qt::LeftButton);
    QCOMPARE(confetti, 1);
    f.advance(1000);
    QCOMPARE(openedOn, 0);
    pressKey(*off, Qt::Key_Escape);
    QCOMPARE(closed, 1);
    off.reset();

    // On: told 0.4 s after appearing, not before. The same source is not reported again; another is.
    auto on = make(analytics::AnalyticsQuantumSafeSource::eventLink);
    QCOMPARE(f.count(analytics::AnalyticsEvent::quantumSafePromptShown), 1);
    // 399 ms and then 1 ms more pin the delay at 400 ms from both sides. The fake clock makes that
    // exact.
    f.advance(399);
    QCOMPARE(openedOn, 0);
    f.advance(1);
    QCOMPARE(openedOn, 1);
    on.reset();
    auto settings = make(analytics::AnalyticsQuantumSafeSource::settings);
    // The record goes by source: event_link was already in it and settings is new, which takes the
    // count from 1 to 2.
    QCOMPARE(f.count(analytics::AnalyticsEvent::quantumSafePromptShown), 2);
    f.advance(400);
    QCOMPARE(openedOn, 2);
    settings.reset();

    // Closed within the delay, or disabled on its way out: the call still comes.
    auto closing = make(analytics::AnalyticsQuantumSafeSource::eventLink);
    // The close callback only counts, so the screen lives on in closing until the clock has moved.
    // The call is shown to survive closing, not destruction.
    QTest::mouseClick(closing->findChild<QWidget*>(QStringLiteral("quantumSafe.close")), Qt::LeftButton);
    QCOMPARE(closed, 2);
    auto leaving = make(analytics::AnalyticsQuantumSafeSource::eventLink);
    leaving->setEnabled(false);
    f.advance(1000);
    // Two calls so far, one from the closed screen and one from the disabled screen, make 4.
    QCOMPARE(openedOn, 4);
    closing.reset();
    leaving.reset();

    // Restored from minimised it has not appeared again: no report, no call.
    QWidget window;
    window.resize(400, 700);
    // The screen is a child of the window, which owns and deletes it, and it is minimised and
    // restored along with it, as inside the app.
    new QuantumSafeScreen(model, f.theme, analytics::AnalyticsQuantumSafeSource::settings, [] {}, [&openedOn] { ++openedOn; },
                          [] {}, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.advance(400);
    QCOMPARE(openedOn, 5);
    // The count is taken after the first appearance, so that the comparison at the end covers the
    // restore alone.
    const int reports = f.count(analytics::AnalyticsEvent::quantumSafePromptShown);
    window.showMinimized();
    QTRY_VERIFY(window.isMinimized());
    window.showNormal();
    QTRY_VERIFY(!window.isMinimized());
    // Real time, unlike the advance after it: late show events from the window system get in
    // first, so that a call they wrongly scheduled would then fire and be counted.
    QTest::qWait(50);
    f.advance(1000);
    QCOMPARE(openedOn, 5);
    QCOMPARE(f.count(analytics::AnalyticsEvent::quantumSafePromptShown), reports);
}

void TestWhatsNew::rootShowsWhatsNewOnce()
{
    Fixture f;
    // Set before the root view is built, so the show rule reads 3.11.0 from the start.
    Version version(QStringLiteral("3.11.0"));
    AppModel& model = f.make();
    Root root(f);
    root.view->show();

    // Signed out: the sign-in page, never What's New, and the flag stays unset.
    QVERIFY(!root.view->whatsNew() && !root.view->layer(Layer::whatsNew));
    // The flag is written on showing and not on being due. Otherwise a start while signed out
    // would use up the one showing.
    QVERIFY(!platform::UserDefaults::standard().boolValue(WhatsNewAnnouncement::seenKey));

    root.view->signedIn();
    QCOMPARE(root.view->whatsNew(), std::optional<WhatsNewAnnouncement>(WhatsNewAnnouncement::builtIn()));
    QVERIFY(root.screen() && root.screen()->isVisible());
    QCOMPARE(root.view->stack(), (QList<Layer> {Layer::main, Layer::whatsNew}));
    // Already set while the page is open, so quitting the app before closing it does not bring it
    // back.
    QVERIFY(platform::UserDefaults::standard().boolValue(WhatsNewAnnouncement::seenKey));
    // The main screen beneath takes no input.
    QVERIFY(!root.view->mainScreen()->isEnabled());

    // Closed with "not now": gone, and not back at the next sign-in.
    pressKey(*root.screen(), Qt::Key_Return);
    pressKey(*root.screen(), Qt::Key_Escape);
    QVERIFY(!root.view->whatsNew() && !root.view->layer(Layer::whatsNew));
    QVERIFY(!root.view->anyPageOpen());
    model.setIsLoggedIn(false);
    root.view->signedIn();
    QVERIFY(!root.view->whatsNew());

    // Signing out while it shows takes it away.
    platform::UserDefaults::standard().set(WhatsNewAnnouncement::seenKey, false);
    model.setIsLoggedIn(false);
    root.view->signedIn();
    QVERIFY(root.view->whatsNew());
    model.setIsLoggedIn(false);
    QVERIFY(!root.view->whatsNew() && !root.view->layer(Layer::whatsNew));
}

void TestWhatsNew::rootWaitsForItsMoment()
{
    Fixture f;
    Version version(QStringLiteral("3.11.0"));
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    model.setSelectedServer(f.catalogue.list.at(1));
    model.toggleConnection(analytics::ConnectSource::button);
    f.settle();
    QCOMPARE(model.state(), ConnectionState::connecting);

    // Due while connecting: it comes once the connection is up.
    Root root(f);
    QVERIFY(!root.view->whatsNew());
    f.succeed();
    QVERIFY(root.view->whatsNew());
    // Closes it without an action, so that the second half starts with no announcement and no page
    // open.
    root.view->handleAnnouncementClose(std::nullopt);

    // Due while a page is open: it waits for a trigger, not for the page to close.
    platform::UserDefaults::standard().set(WhatsNewAnnouncement::seenKey, false);
    // The pending flag goes first, so that it is there when the posted notification reaches the
    // root view.
    WindowRouting::pendingQuantumSafe = true;
    platform::NotificationCenter::defaultCenter().post(WindowRouting::openQuantumSafe);
    QVERIFY(root.view->showingQuantumSafe());
    // The connection changes under the open page. A change of state brought the announcement
    // above; here it must not cover the page.
    model.disconnect(analytics::DisconnectReason::user);
    f.settle();
    QVERIFY(!root.view->whatsNew());
    // Closing the quantum-safe screen is such a trigger.
    root.closeQuantumSafe();
    QVERIFY(!root.view->showingQuantumSafe());
    QVERIFY(root.view->whatsNew());
}

void TestWhatsNew::rootCarriesOutActions_data()
{
    QTest::addColumn<ActionCase>("action");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<bool>("servers");
    QTest::addColumn<QString>("storedTab");
    QTest::addColumn<bool>("addSheet");
    QTest::addColumn<QString>("opened");

    // The value the test stores beforehand. Expecting it afterwards means that the action left the
    // menu's tab alone.
    const QString kept = QStringLiteral("account");
    const QString breach = QStringLiteral("breach");
    QTest::newRow("none") << ActionCase {} << false << false << kept << false << QString();
    QTest::newRow("breach_scanner") << ActionCase {Action {Screen::breachScanner}} << true << false << breach << false
                                    << QString();
    // Differs from breach_scanner in one column: the same tab opens, and the store is also asked
    // for the sheet.
    QTest::newRow("breach_add_email") << ActionCase {Action {Screen::breachAddEmail}} << true << false << breach
                                      << true << QString();
    QTest::newRow("servers") << ActionCase {Action {Screen::servers}} << false << true << kept << false << QString();
    // Settings and account open the menu without writing the stored tab, unlike the two breach
    // screens.
    QTest::newRow("settings") << ActionCase {Action {Screen::settings}} << true << false << kept << false << QString();
    QTest::newRow("account") << ActionCase {Action {Screen::account}} << true << false << kept << false << QString();
    // The announcement closes and none of the watched states change.
    QTest::newRow("my_server") << ActionCase {Action {Screen::myServer}} << false << false << kept << false << QString();
    // A null address leaves the action's url unset, which is not the same as an empty address.
    auto link = [](const char* url, InAppMessage::Action::Kind kind = InAppMessage::Action::Kind::openURL) {
        InAppMessage::Action a;
        a.label = QStringLiteral("Open");
        a.type = kind;
        if (url)
            a.url = QUrl(QString::fromLatin1(url));
        return ActionCase {Action {a}};
    };
    QTest::newRow("https link") << link("https://orvel.test/news") << false << false << kept << false
                                << QStringLiteral("https://orvel.test/news");
    // An address with http closes the announcement but is not opened; the https row above is the
    // only one that expects a link.
    QTest::newRow("http link") << link("http://orvel.test/news") << false << false << kept << false << QString();
    QTest::newRow("link without address") << link(nullptr) << false << false << kept << false << QString();
    QTest::newRow("open_screen") << link(nullptr, InAppMessage::Action::Kind::openScreen) << false << false << kept << false
                                 << QString();
}

void TestWhatsNew::rootCarriesOutActions()
{
    QFETCH(ActionCase, action);
    QFETCH(bool, menu);
    QFETCH(bool, servers);
    QFETCH(QString, storedTab);
    QFETCH(bool, addSheet);
    QFETCH(QString, opened);

    Fixture f;
    Version version(QStringLiteral("3.11.0"));
    AppModel& model = f.make();
    // Declared before Root, which passes a pointer to it on to the view, so it outlives the view.
    BreachScannerStore breaches(std::make_shared<VPNAPIBreachService>(), f.spy);
    platform::UserDefaults::standard().set(MenuScreen::storedTabKey, QStringLiteral("account"));
    // Signed in before the root view is built, so the announcement is there at once, without
    // signedIn() or a shown window.
    model.setIsLoggedIn(true);
    Root root(f, &breaches);
    QVERIFY(root.view->whatsNew());
    // Called directly, not through the page's button, since the built-in announcement carries just
    // one of these actions.
    root.view->handleAnnouncementClose(action.action);

    QVERIFY(!root.view->whatsNew() && !root.view->layer(Layer::whatsNew));
    QCOMPARE(root.view->showingMenu(), menu);
    QCOMPARE(root.view->showingServers(), servers);
    QCOMPARE(platform::UserDefaults::standard().string(MenuScreen::storedTabKey).value_or(QString()), storedTab);
    QCOMPARE(breaches.wantsAddSheet(), addSheet);
    // The whole list is compared, so a link opened twice fails as much as one not opened.
    QCOMPARE(root.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> {QUrl(opened)});
}

void TestWhatsNew::renders()
{
    // Pictures as the page first shows, with no keyboard focus ring.
    auto shoot = [](QWidget& page, const QString& name) {
        // Focus is cleared right before each picture, because showing a window or clicking a
        // button can set it again.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        saveRender(page, name);
    };
    KitThemes themes;
    for (const bool dark : {false, true}) {
        // A new fixture for each scheme: the light round ends connected, and the dark one must
        // start with the card unlocked.
        Fixture f;
        AppModel& model = f.make();
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        WhatsNewScreen screen(model, themes(dark), WhatsNewAnnouncement::builtIn(), [] {}, [](const std::optional<Action>&) {});
        screen.resize(400, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        shoot(screen, QStringLiteral("whatsnew-quantum-%1").arg(scheme));
        QTest::mouseClick(screen.primaryButton(), Qt::LeftButton);
        // Waits in real time for the page turn to finish, with 100 ms to spare, so the picture
        // does not catch it half way.
        QTest::qWait(WhatsNewScreen::kPageTurnMs + 100);
        shoot(screen, QStringLiteral("whatsnew-breach-%1").arg(scheme));

        QuantumSafeScreen quantum(model, themes(dark), analytics::AnalyticsQuantumSafeSource::eventLink, [] {}, [] {}, [] {});
        quantum.resize(400, 700);
        quantum.show();
        QVERIFY(QTest::qWaitForWindowExposed(&quantum));
        shoot(quantum, QStringLiteral("quantumsafe-%1").arg(scheme));
        // Connected: the card's switch is locked and says why.
        model.setIsLoggedIn(true);
        model.setSelectedServer(f.catalogue.list.at(1));
        f.connectNow();
        // Checked before the picture is saved, so a file named locked does show the locked card.
        QVERIFY(quantum.card()->note()->isVisible());
        shoot(quantum, QStringLiteral("quantumsafe-locked-%1").arg(scheme));
    }
}

QTEST_MAIN(TestWhatsNew)
#include "tst_whatsnew.moc"
