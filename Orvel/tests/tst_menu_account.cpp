// The menu's account tab, its language page and its Your TVs page, against the service stand-in
// over real sockets where they talk to it: the plan and trial rows of the fixture accounts, the
// settings switches (dark theme flips the scheme once per press, globe and connect sound written
// to the defaults, each reported), the account rows (e-mail row by the stored status, TVs row only
// while the account has TVs, links only through the one opener), the e-mail change started from
// the account row through to done, the TVs page with its sign-out, the refusal and no connection,
// and the language page's mark. Renders of the tab and both pages in light and dark
// (build/Orvel/renders/menu-account-*.png, menu-language-*.png, menu-tvs-*.png).
#include <QtTest>

#include <algorithm>

#include "account/ChangeEmailSheet.h"
#include "account/SheetParts.h"
#include "main/MainScreen.h"
#include "updater/DevicePlatform.h"
#include "menu/LanguagePage.h"
#include "menu/MenuAccountTab.h"
#include "app/MenuExtras.h"
#include "menu/MenuHome.h"
#include "menu/MenuScreen.h"
#include "menu/YourTVsPage.h"
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"
#include "sound/ConnectSoundPlayer.h"
#include "ui/BrandSwitch.h"
#include "ui/IconButtons.h"
#include "ui/LinkOpener.h"
#include "ui/MenuCard.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"
#include "ui/SnapshotScroll.h"

#include "accounts/AccountEmailModel.h"
#include "accounts/AccountEmailStatus.h"
#include "devices/DeviceUserCode.h"
#include "devices/YourTVs.h"
#include "settings/EnvironmentController.h"

#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/MenuTestSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include <Fonts.h>

#include <QJsonArray>
#include <QLabel>

using namespace appmodeltest;
using namespace menutest;
using testbed::EndpointOverride;

namespace {

const QString kAlice = QStringLiteral("alice@example.com");
const QString kDemo = QStringLiteral("demo@orvel.test");
const QString kList = QStringLiteral("/devices/list/v1/");
const QString kRevoke = QStringLiteral("/devices/revoke/v1/");

// The id is the tail of the object name: "email" finds "menu.account.email", and "platform.Linux"
// finds "menu.account.platform.Linux". The result is the pressable button; title and subtitle sit
// on the MenuRow inside it, hence the row(...)->row()->title() calls below.
ui::MenuRowButton* row(const QWidget& root, const char* id)
{
    return find<ui::MenuRowButton>(root, QStringLiteral("menu.account.") + QLatin1String(id));
}

// The refusal sits in the body of a reply with status 200, so it exercises the reading of the
// reply and not a transport error. refusal("72") yields status "error" with an error object of
// code "72" and an empty description.
EndpointOverride refusal(const char* code)
{
    return EndpointOverride::json(200, QJsonObject {{QStringLiteral("status"), QStringLiteral("error")},
                                                    {QStringLiteral("error"), QJsonObject {{QStringLiteral("code"), QLatin1String(code)},
                                                                                           {QStringLiteral("description"), QString()}}}});
}

// The panel fixed on the account tab over a model whose user is signed in to the stand-in.
struct Panel {
    // Declaration order matters. Members are destroyed in reverse, so the screen goes before the
    // alerts, themes and model fixture it was built on.
    Fixture f;
    KitThemes themes;
    RecordingAlertPresenter alerts;
    // Points at the object returned by f.make(); the panel does not delete it.
    AppModel* model = nullptr;
    std::unique_ptr<MenuScreen> screen;
    QList<QUrl> opened;
    int quits = 0;

    // The order is fixed: account, link handler, model, screen, then settle(). An empty username
    // skips the sign-in and leaves the sandbox as it was. With show false the screen is built and
    // settled but stays hidden, so isVisible() is false for all its widgets.
    explicit Panel(const QString& username, bool dark = false, bool show = true)
    {
        if (!username.isEmpty())
            AccountSandbox::signIn(username);
        // The handler is set through a static call, so it outlives this object unless removed. It
        // and the quit callback capture this, which stays valid because a Panel cannot be
        // relocated: the unique_ptr member rules out copying, and the written destructor
        // suppresses the implicit move.
        ui::LinkOpener::setHandler([this](const QUrl& url) { opened << url; });
        model = &f.make();
        MenuScreen::Options options;
        // The membership answer and the breach page are the least the screen's options need here;
        // the tests look at neither.
        options.hasMembership = [] { return false; };
        options.breachPage = [](MenuScreen&) { return new QWidget; };
        MenuAccountTab::Services services;
        // Confirmations from the tab and its pages land in the recording presenter, where a test
        // answers them with tap(). Quitting just counts, since a real quit would end the test run.
        // No updater is supplied, which settingsRowsAndFooter relies on.
        services.alerts = &alerts;
        services.quit = [this] { ++quits; };
        options.accountTab = MenuAccountTab::factory(*model, themes(dark), services);
        // The screen opens on the account tab, so tab() has something to find.
        options.fixedTab = MenuTab::account;
        screen = std::make_unique<MenuScreen>(*model, themes(dark), [] {}, std::move(options));
        screen->resize(400, 700);
        if (show)
            screen->show();
        f.settle();
    }
    // Clears the opener before the members go, because its lambda writes to opened through this.
    ~Panel() { ui::LinkOpener::setHandler({}); }

    // The findChild result is dereferenced unchecked, so the account tab has to exist already. The
    // constructor sees to that with its factory and the fixed tab.
    MenuAccountTab& tab() const { return *screen->findChild<MenuAccountTab*>(); }
    MenuHome& home() const { return *screen->home(); }
};

// The expected event is made by calling the same reporting method on a fresh spy and taking what
// it recorded. The tests therefore compare whole events without spelling out names or parameters
// that the spy decides.
analytics::AnalyticsManagerSpy::Reported featureEvent(analytics::AnalyticsFeature feature, bool on)
{
    analytics::AnalyticsManagerSpy expected;
    expected.featureToggled(feature, on);
    return expected.events().back();
}

// Same approach as featureEvent, with the origin fixed to the menu: a row that reports any other
// origin fails the comparison.
analytics::AnalyticsManagerSpy::Reported menuEvent(analytics::MenuItem item)
{
    analytics::AnalyticsManagerSpy expected;
    expected.menuItemPressed(item, analytics::MenuOrigin::menu);
    return expected.events().back();
}

} // namespace

class TestMenuAccount : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;

    // Alice's fixture record with its televisions replaced by two. They differ on purpose: "lr"
    // has a last_seen date, while "bd" has none and carries markup in its name, so the page must
    // cope with a missing date and show the tags as typed. The record is just returned; it takes
    // effect once passed to putAccount(), before the Panel is built.
    QJsonObject aliceWithTelevisions()
    {
        QJsonObject alice = testbed::ServiceFixture::fixtureAccount(kAlice);
        alice.insert(QStringLiteral("televisions"),
                     QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("lr")},
                                              {QStringLiteral("name"), QStringLiteral("Living room")},
                                              {QStringLiteral("platform"), QStringLiteral("tvos")},
                                              {QStringLiteral("last_seen"), QStringLiteral("2026-11-03")}},
                                 QJsonObject {{QStringLiteral("id"), QStringLiteral("bd")},
                                              {QStringLiteral("name"), QStringLiteral("<b>Bedroom</b>")},
                                              {QStringLiteral("platform"), QStringLiteral("vega")}}});
        return alice;
    }

    // The Your TVs page, opened from the account tab's row once the stand-in said there are TVs.
    YourTVsPage* openTVs(Panel& panel)
    {
        // Uses qWaitFor with explicit null returns because the QTRY macros leave with a bare
        // return, which does not fit a function that returns a pointer. Callers must check for
        // null.
        ui::MenuRowButton* tvs = row(panel.tab(), "yourTVs");
        if (!QTest::qWaitFor([tvs] { return tvs->isVisible(); }, testbed::kPatienceMs))
            return nullptr;
        tvs->click();
        auto* page = qobject_cast<YourTVsPage*>(panel.screen->pageView());
        // Waits for loading to end, not for success: a page whose state is failed is returned as
        // well.
        if (!page || !QTest::qWaitFor([page] { return page->model()->stateKind() != YourTVsModel::StateKind::loading; }, testbed::kPatienceMs))
            return nullptr;
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        design::Fonts::registerBundledFonts();
    }
    // Accounts and endpoint overrides changed by one test would otherwise carry over into the
    // next.
    void init() { m_service.reset(); }
    void cleanup()
    {
        // The test's Panel is already destroyed here. qWait runs the event loop for 50 ms, so work
        // still queued is handled before the service is checked.
        QTest::qWait(50);
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
    }

    void planRows_data()
    {
        // Column names and types have to match the QFETCH lines in planRows; a mismatch stops the
        // test at run time.
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        // Keys such as "menuPaidUntil %@" contain the placeholder themselves, and the list fills
        // it. The demo account has no billing cycle, so its title falls back to the paid wording
        // although the date line still appears.
        QTest::newRow("demo: paid, no cycle") << kDemo << t("menuPlanPaid") << t("menuPaidUntil %@", {QStringLiteral("June 30, 2027")});
        QTest::newRow("trial") << QStringLiteral("trial@example.com") << t("menuPlanTrial")
                               << t("menuTrialEnds %@", {QStringLiteral("January 31, 2027")});
        QTest::newRow("monthly") << kAlice << t("menuPlanMonthly") << t("menuPaidUntil %@", {QStringLiteral("December 31, 2026")});
    }
    // The subscription card comes once the status reply is in, without reopening the tab.
    void planRows()
    {
        QFETCH(QString, username);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        Panel panel(username);
        ui::MenuCard* card = panel.tab().subscriptionCard();
        // Checked without waiting, so a card that shows before the status reply fails. QTRY_VERIFY
        // then runs the event loop until the reply has made it visible.
        QVERIFY(!card->isVisible());
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->titleLabel()->text(), t("menuSubscriptionTitle"));
        auto* plan = find<ui::MenuRow>(*card, QStringLiteral("menu.account.plan"));
        QCOMPARE(plan->title(), title);
        QCOMPARE(plan->subtitleLabel()->text(), detail);
        // No date, no line; a plan without one reads paid.
        QCOMPARE(MenuAccountTab::planDetail(PlanInfo {false, SubscriptionCycle::annual, std::nullopt}), std::nullopt);
        // Two different absences give no detail line: above, an annual plan without an end date;
        // here, no plan information at all.
        QCOMPARE(MenuAccountTab::planDetail(std::nullopt), std::nullopt);
    }

    // The cards in order; the switches write their settings and report them; the footer.
    void settingsRowsAndFooter()
    {
        Panel panel(kAlice);
        MenuAccountTab& tab = panel.tab();
        QStringList titles;
        // findChildren ignores visibility, so the subscription card is listed whether or not its
        // status reply has arrived. The comparison pins the number of cards as well as their
        // order: a sixth card or a swapped pair fails.
        for (ui::MenuCard* card : tab.findChildren<ui::MenuCard*>())
            titles << card->titleLabel()->text();
        QCOMPARE(titles, (QStringList {L10n(QStringLiteral("menuAppSection"), l10n::menuLocalizable), t("menuSubscriptionTitle"),
                                       t("settingsAccountHeader"), t("menuSupportTitle"), t("menuDevicesTitle")}));

        // Dark theme: each press flips the scheme once; the report carries the scheme after it.
        auto* dark = find<ui::BrandSwitch>(tab, QStringLiteral("menu.switch.settingDarkTheme"));
        // The panel was built with dark = false, and the test watches that same theme object:
        // themes.light.isDark() turns true after the first press and false after the second. A
        // press that flipped twice would end where it began and time out in the first wait.
        QVERIFY(!dark->isChecked());
        dark->click();
        QTRY_VERIFY(panel.themes.light.isDark());
        QVERIFY(dark->isChecked());
        QCOMPARE(panel.f.spy->events().back(), featureEvent(analytics::AnalyticsFeature::darkTheme, true));
        dark->click();
        QTRY_VERIFY(!panel.themes.light.isDark());
        QVERIFY(!dark->isChecked());
        QCOMPARE(panel.f.spy->events().back(), featureEvent(analytics::AnalyticsFeature::darkTheme, false));

        auto* globe = find<ui::BrandSwitch>(tab, QStringLiteral("menu.switch.settingGlobe"));
        QVERIFY(globe->isChecked()); // on unless turned off
        // The stored value is compared with optional(false), so the press must really write a
        // false. An empty optional would not be equal, even though the globe is on by default and
        // "nothing stored" is a valid state.
        globe->click();
        QCOMPARE(platform::UserDefaults::standard().boolean(ServerGlobe::shownKey), std::optional(false));
        QCOMPARE(panel.f.spy->events().back(), featureEvent(analytics::AnalyticsFeature::globe, false));
        auto* sound = find<ui::BrandSwitch>(tab, QStringLiteral("menu.switch.settingConnectSound"));
        QVERIFY(!sound->isChecked());
        // The opposite default: sound starts off, so its first press has to store true.
        sound->click();
        QCOMPARE(platform::UserDefaults::standard().boolean(ConnectSoundPlayer::enabledKey), std::optional(true));
        QCOMPARE(panel.f.spy->events().back(), featureEvent(analytics::AnalyticsFeature::connectSound, true));
        auto* menuBar = find<ui::BrandSwitch>(tab, QStringLiteral("menu.switch.settingStartInMenuBar"));
        // Tests both directions: the press changes the model, then a change made on the model
        // moves the switch back. Both are checked without waiting, so the update has to be
        // synchronous.
        menuBar->click();
        QVERIFY(panel.model->startInMenuBar());
        panel.model->setStartInMenuBar(false);
        QVERIFY(!menuBar->isChecked());

        // The language row names the language shown, and opens the page with it marked.
        const std::optional<QString> shown = MenuAccountTab::shownLanguage();
        // With no particular language shown the row carries the "system" wording; otherwise it has
        // the same display name as the picker.
        QCOMPARE(find<QLabel>(tab, QStringLiteral("menu.account.languageName"))->text(),
                 shown ? LanguageMenuPicker::displayName(*shown) : t("settingLanguageSystem"));
        row(tab, "language")->click();
        QCOMPARE(panel.screen->page(), std::optional(MenuScreen::Page::language));
        auto* page = qobject_cast<LanguagePage*>(panel.screen->pageView());
        QVERIFY(page);
        QCOMPARE(page->current(), shown);
        // page() has to be empty as soon as the button is pressed; the slide back, for which
        // renders() waits, does not delay it.
        page->backButton()->click();
        QCOMPARE(panel.screen->page(), std::nullopt);

        QCOMPARE(find<QLabel>(tab, QStringLiteral("menu.account.version"))->text(), QStringLiteral("v") + AppModel::appVersion());
        // An empty version leaves the bare prefix and causes no failure.
        QCOMPARE(MenuAccountTab::versionText(QString()), QStringLiteral("v"));
        find<QAbstractButton>(tab, QStringLiteral("menu.account.quit"))->click();
        QCOMPARE(panel.quits, 1);
        QVERIFY(!tab.findChild<QWidget*>(QStringLiteral("menuCheckForUpdates"))); // no updater given
    }

    // The account rows: the e-mail row follows the stored status, links leave only as https
    // through the opener (reported where the row says so), the devices card grows and shrinks.
    void accountRowsAndLinks()
    {
        Panel panel(kAlice);
        MenuAccountTab& tab = panel.tab();
        // The client area row shows the signed-in user name as its subtitle.
        QCOMPARE(row(tab, "clientArea")->row()->subtitleLabel()->text(), kAlice);
        QCOMPARE(row(tab, "email")->row()->title(), t("rowAccountChangeEmail"));
        // The status is recorded from outside while the tab is open, so the row must react to the
        // change itself and not just read the status when built.
        AccountEmailStatus::record(QStringLiteral("bounced"));
        QTRY_COMPARE(row(tab, "email")->row()->title(), t("rowAccountAddWorkingEmail"));
        QCOMPARE(row(tab, "email")->row()->subtitleLabel()->text(), t("rowAccountAddWorkingEmailSubtitle"));
        QVERIFY(tab.needsWorkingEmail());
        // Alice has no TV: the stand-in says so, and the row stays away.
        QTRY_VERIFY(!m_service.requests(kList).isEmpty());
        // The wait above matters: before the list was requested, a hidden row would prove nothing.
        // isVisibleTo() asks about the row itself, independent of whether the window is shown.
        QVERIFY(!row(tab, "yourTVs")->isVisibleTo(&tab));

        // Three presses, then one comparison of the whole list, which checks the addresses, their
        // order and that each press opened exactly one link.
        row(tab, "clientArea")->click();
        row(tab, "chat")->click();
        row(tab, "support")->click();
        const QString site = DeviceUserCode::siteHost();
        QCOMPARE(panel.opened, (QList<QUrl> {QUrl(QStringLiteral("https://%1/clients/clientarea.php").arg(site)),
                                             MenuAccountTab::chatURL(),
                                             QUrl(QStringLiteral("https://%1/clients/submitticket.php").arg(site))}));
        QCOMPARE(MenuAccountTab::chatURL().scheme(), QStringLiteral("https"));
        // Path and query are joined to check everything after the host: path "/" plus query
        // "src=mac" gives "/?src=mac".
        QCOMPARE(MenuAccountTab::chatURL().path() + QLatin1Char('?') + MenuAccountTab::chatURL().query(), QStringLiteral("/?src=mac"));
        // Kept in a local so both iterators below come from the same container. Just the last
        // three events are compared, because earlier ones may come from opening the panel.
        const auto events = panel.f.spy->events();
        QCOMPARE(std::vector(events.end() - 3, events.end()),
                 (std::vector {menuEvent(analytics::MenuItem::myProfile), menuEvent(analytics::MenuItem::chatAi),
                               menuEvent(analytics::MenuItem::support)}));

        // Two platforms, then all eight; their links are reported nowhere.
        QVERIFY(!tab.showsAllPlatforms());
        QVERIFY(row(tab, "platform.iPhone & iPad")->isVisible());
        QVERIFY(!row(tab, "platform.Linux")->isVisible());
        row(tab, "morePlatforms")->click();
        QVERIFY(row(tab, "platform.Linux")->isVisible());
        QCOMPARE(row(tab, "morePlatforms")->row()->title(), t("menuDevicesLess"));
        // Taken right before the press, so an equal count afterwards shows that the platform link
        // added no event.
        const std::size_t reported = panel.f.spy->events().size();
        row(tab, "platform.Linux")->click();
        QCOMPARE(panel.opened.last(), QUrl(downloadPageURL(QStringLiteral("download/linux"))));
        QCOMPARE(panel.f.spy->events().size(), reported);
        row(tab, "morePlatforms")->click();
        QVERIFY(!row(tab, "platform.Linux")->isVisible());
        QCOMPARE(row(tab, "morePlatforms")->row()->title(), t("menuDevicesMore"));

        // Nothing but https leaves the app.
        QVERIFY(!ui::LinkOpener::open(QUrl(QStringLiteral("http://orvel.app/"))));
        QVERIFY(!ui::LinkOpener::open(QUrl(QStringLiteral("file:///etc/passwd"))));
        // https alone is not enough: an address with a user name before the host is refused too.
        QVERIFY(!ui::LinkOpener::open(QUrl(QStringLiteral("https://user@orvel.app/"))));
        // Three account links plus the Linux page make 4; the three refused addresses must not
        // have reached the handler.
        QCOMPARE(panel.opened.size(), 4);

        // Sign out from the row.
        row(tab, "signOut")->click();
        // Lets the sign-out finish before the stored user name is read.
        panel.f.settle();
        QCOMPARE(EnvironmentController::username(), std::nullopt);
        // The recorded status lives outside the Panel and would otherwise greet the next test with
        // "bounced".
        AccountEmailStatus::clear();
    }

    // Download pages in the site's section of the language; no section for the others.
    void downloadAddresses_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The section is the site's own code, which often differs from the language code:
        // "zh-Hans" gives cn, "uk" gives ua, "ja" gives jp and "cs" gives cz. English and
        // Brazilian Portuguese have none, so their pages sit at the root.
        QTest::newRow("German") << "de" << "download/windows" << "/de/download/windows/";
        QTest::newRow("Simplified Chinese") << "zh-Hans" << "download/ios" << "/cn/download/ios/";
        QTest::newRow("English") << "en" << "download/ios" << "/download/ios/";
        QTest::newRow("Brazilian Portuguese") << "pt-BR" << "vpn-router" << "/vpn-router/";
        QTest::newRow("Ukrainian") << "uk" << "download/linux" << "/ua/download/linux/";
        QTest::newRow("Japanese") << "ja" << "download/ios" << "/jp/download/ios/";
        QTest::newRow("Czech") << "cs" << "download/ios" << "/cz/download/ios/";
        // Input too short to be a language code, here one letter and then none, must yield the
        // root address and not a broken section.
        QTest::newRow("one letter") << "d" << "download/ios" << "/download/ios/";
        QTest::newRow("none") << "" << "download/ios" << "/download/ios/";
    }
    void downloadAddresses()
    {
        QFETCH(QString, language);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // For "uk" and "download/linux" the result is https, the site host, then
        // "/ua/download/linux/": the section goes in front of the path and a closing slash is
        // added.
        QCOMPARE(downloadPageURL(path, language), QStringLiteral("https://") + DeviceUserCode::siteHost() + expected);
        // Two and six are the eight platforms the devices card shows when expanded. The router
        // page has to stay last in the second list.
        QCOMPARE(DevicePlatform::primary().size(), 2);
        QCOMPARE(DevicePlatform::more().size(), 6);
        QVERIFY(DevicePlatform::more().last().page.endsWith(QStringLiteral("/vpn-router/")));
    }

    // From the account row through proof of the address, the new one and its code, to done: the
    // sheet covers the panel (no header) and goes when done.
    void emailChangeFromTheAccountRow()
    {
        // Drives the sheet's model directly instead of typing into its fields. The steps run
        // confirm, proveCode, enterEmail, code, done, with two codes: the first goes to the
        // present address, the second to the new one.
        Panel panel(kDemo);
        panel.screen->activateWindow();
        row(panel.tab(), "email")->click();
        QCOMPARE(panel.f.spy->events().back(), menuEvent(analytics::MenuItem::changeEmail));
        QTRY_VERIFY(panel.home().isCovered());
        QVERIFY(panel.screen->isCovered());
        QVERIFY(!panel.screen->header()->isVisible());
        auto* sheet = qobject_cast<ChangeEmailSheet*>(panel.home().sheet());
        QVERIFY(sheet);
        auto* flow = sheet->findChild<AccountEmailModel*>();
        QCOMPARE(flow->stepKind(), AccountEmailModel::StepKind::confirm);
        auto mailed = [this](const QString& address) {
            return m_service.account(kDemo).value(QStringLiteral("mail")).toObject().value(QStringLiteral("codes")).toObject()
                .value(address.toLower()).toString();
        };
        // The requests go over real sockets, so the step is compared after the model has stopped
        // working; right after a submit it would still be the old one.
        auto waitIdle = [flow] { QTRY_VERIFY(!flow->isWorking()); };
        flow->sendAccountCode();
        waitIdle();
        QCOMPARE(flow->stepKind(), AccountEmailModel::StepKind::proveCode);
        flow->setCode(mailed(kDemo));
        flow->submitProofCode();
        waitIdle();
        QCOMPARE(flow->stepKind(), AccountEmailModel::StepKind::enterEmail);
        const QString next = QStringLiteral("demo.next@example.org");
        flow->setEmail(next);
        flow->submitEmail();
        waitIdle();
        QCOMPARE(flow->stepKind(), AccountEmailModel::StepKind::code);
        flow->setCode(mailed(next));
        flow->submitCode();
        waitIdle();
        QCOMPARE(flow->stepKind(), AccountEmailModel::StepKind::done);
        // The record is still found under the original user name; just its email field has
        // changed.
        QCOMPARE(m_service.account(kDemo).value(QStringLiteral("email")).toString(), next);
        // The done step's button shows through a queued layout event; Return waits for it.
        QTRY_VERIFY(std::ranges::any_of(sheet->findChildren<SheetPrimaryButton*>(), [sheet](SheetPrimaryButton* button) {
            // Several steps can have a primary button in the sheet, so the one that counts must be
            // visible and carry the closing text. Case is ignored because the button may show its
            // text in another case than the string table.
            return button->isVisibleTo(sheet) && button->text().compare(L10n(QStringLiteral("email_change_done_close")), Qt::CaseInsensitive) == 0;
        }));
        QTest::keyClick(sheet, Qt::Key_Return);
        QTRY_VERIFY(!panel.home().isCovered());
        QTRY_VERIFY(panel.screen->header()->isVisible());

        // Without a working address the flow starts at the new address.
        AccountEmailStatus::record(QStringLiteral("placeholder"));
        QTRY_COMPARE(row(panel.tab(), "email")->row()->title(), t("rowAccountAddWorkingEmail"));
        row(panel.tab(), "email")->click();
        auto* again = qobject_cast<ChangeEmailSheet*>(panel.home().sheet());
        QVERIFY(again);
        // The confirm and proveCode steps are skipped: with a placeholder status there is no
        // working address to prove.
        QCOMPARE(again->findChild<AccountEmailModel*>()->stepKind(), AccountEmailModel::StepKind::enterEmail);
        // Collects the accessible names of all labels, found anew at each call, so the waits below
        // also hold if the sheet replaces its labels. contains() needs a whole name to match, not
        // a part of one.
        auto title = [again] {
            const auto labels = again->findChildren<QLabel*>();
            QStringList texts;
            for (const QLabel* label : labels)
                texts << label->accessibleName();
            return texts;
        };
        QVERIFY(title().contains(t("email_change_working_title")));
        // The status changes while the sheet is open: the sheet follows at once.
        AccountEmailStatus::record(QStringLiteral("confirmed"));
        QTRY_VERIFY(title().contains(t("email_change_title")));
        QTRY_VERIFY(!title().contains(t("email_change_working_title")));
        // Clears the stored status so that later tests start without one.
        AccountEmailStatus::clear();
    }

    // The TVs page: the list from the stand-in, a confirmed sign-out, a cancelled one, the
    // refusal for a TV already gone, and no connection.
    void yourTVsPage()
    {
        // Stored before the Panel exists, because the tab's own list request decides whether the
        // TVs row appears.
        m_service.putAccount(aliceWithTelevisions());
        Panel panel(kAlice);
        YourTVsPage* page = openTVs(panel);
        QVERIFY(page);
        QCOMPARE(panel.screen->page(), std::optional(MenuScreen::Page::yourTVs));
        auto* living = find<ui::MenuRow>(*page, QStringLiteral("menu.tvs.row.lr"));
        auto* bedroom = find<ui::MenuRow>(*page, QStringLiteral("menu.tvs.row.bd"));
        QCOMPARE(living->title(), QStringLiteral("Living room"));
        // Platform "tvos" reads "Apple TV", and last_seen 2026-11-03 becomes "Nov 3, 2026" on a
        // second line. The bedroom TV has no date, so its subtitle is "Fire TV" alone, without an
        // empty second line.
        QCOMPARE(living->subtitleLabel()->text(), QStringLiteral("Apple TV\n") + t("tvs_lastSeen", {QStringLiteral("Nov 3, 2026")}));
        QCOMPARE(bedroom->title(), QStringLiteral("<b>Bedroom</b>"));
        // The name comes from the service; as plain text its tags are shown literally instead of
        // turning the name bold.
        QCOMPARE(bedroom->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(bedroom->subtitleLabel()->text(), QStringLiteral("Fire TV"));
        QVERIFY(!page->notice()->isVisibleTo(page));

        // Cancelled: nothing sent, the list stays.
        find<QAbstractButton>(*page, QStringLiteral("menu.tvs.signOut.bd"))->click();
        QVERIFY(panel.alerts.isOpen());
        QCOMPARE(panel.alerts.last().title, t("tvs_signOut_title", {QStringLiteral("<b>Bedroom</b>")}));
        QCOMPARE(panel.alerts.last().message, t("tvs_signOut_body"));
        // The sign-out button must be marked destructive, which sets it apart from cancel in the
        // alert.
        QCOMPARE(panel.alerts.role(t("accountSignOut")), std::optional(ui::AlertButton::Role::destructive));
        QVERIFY(panel.alerts.tap(t("cancelAction")));
        QVERIFY(!page->model()->isConfirming());
        QVERIFY(m_service.requests(kRevoke).isEmpty());

        // Confirmed: the TV goes from the list; the list is locked meanwhile, the back button not.
        find<QAbstractButton>(*page, QStringLiteral("menu.tvs.signOut.bd"))->click();
        QVERIFY(panel.alerts.tap(t("accountSignOut")));
        // No wait here: the model has to count as working from the tap itself, before a reply can
        // arrive, so that the list is locked from the start.
        QVERIFY(page->model()->isWorking());
        QVERIFY(!page->scrollView()->widget()->isEnabled());
        QVERIFY(page->backButton()->isEnabled());
        QTRY_VERIFY(!page->model()->isWorking());
        QVERIFY(page->scrollView()->widget()->isEnabled());
        // Exactly one request in total: the cancelled attempt sent none and the confirmed one was
        // not repeated.
        QCOMPARE(m_service.requests(kRevoke).size(), 1);
        QVERIFY(!page->findChild<ui::MenuRow*>(QStringLiteral("menu.tvs.row.bd")));
        QVERIFY(!page->model()->isConfirming());

        // Refused: the service no longer knows the TV (signed out elsewhere, so its list no longer
        // names it either); its row goes and the notice stays through the reload.
        QJsonObject forgotten = aliceWithTelevisions();
        forgotten.insert(QStringLiteral("televisions"), QJsonArray());
        m_service.putAccount(forgotten);
        // Just the revoke endpoint is overridden. The reload that follows is answered from the
        // changed account, whose list is empty, so the row disappears while code "72" supplies the
        // wording of the notice.
        m_service.overrideEndpoint(kRevoke, refusal("72"));
        find<QAbstractButton>(*page, QStringLiteral("menu.tvs.signOut.lr"))->click();
        QVERIFY(panel.alerts.tap(t("accountSignOut")));
        // Both conditions are tested in the same instant: a notice that shows during the work and
        // is gone once it ends does not pass.
        QTRY_VERIFY(page->notice()->isVisibleTo(page) && !page->model()->isWorking());
        QCOMPARE(page->notice()->text(), t("tvs_error_noSuchTV"));
        QTRY_VERIFY(!page->findChild<ui::MenuRow*>(QStringLiteral("menu.tvs.row.lr")));

        page->backButton()->click();
        QCOMPARE(panel.screen->page(), std::nullopt);
    }

    void yourTVsWithoutConnection()
    {
        m_service.putAccount(aliceWithTelevisions());
        Panel panel(kAlice);
        ui::MenuRowButton* tvs = row(panel.tab(), "yourTVs");
        QTRY_VERIFY(tvs->isVisible());
        // Closed only after the row has appeared, since the row itself depends on a list reply.
        // The page's own request is then the one that fails.
        m_service.overrideEndpoint(kList, EndpointOverride::closed());
        tvs->click();
        auto* page = qobject_cast<YourTVsPage*>(panel.screen->pageView());
        QVERIFY(page);
        // Looked up straight after the press, before the event loop can deliver the failure.
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("menu.tvs.loading")));
        QTRY_COMPARE(page->model()->stateKind(), YourTVsModel::StateKind::failed);
        QCOMPARE(page->notice()->text(), t("restore_error_noConnection"));
        QTRY_VERIFY(page->notice()->isVisibleTo(page));
        // Try again, with the service back.
        m_service.reset();
        // The reset above lifts the closed connection; the TVs are stored again before the press,
        // so the retry has a list to show.
        m_service.putAccount(aliceWithTelevisions());
        find<QAbstractButton>(*page, QStringLiteral("menu.tvs.tryAgain"))->click();
        QTRY_COMPARE(page->model()->stateKind(), YourTVsModel::StateKind::list);
        QVERIFY(page->findChild<ui::MenuRow*>(QStringLiteral("menu.tvs.row.lr")));
    }

    // The mark follows the stored choice only: declined or unchanged, it stays.
    void languagePageMark()
    {
        KitThemes themes;
        // The picker's environment is shared by the whole process, so a copy is kept and put back
        // at the end.
        LanguageMenuPicker::Environment saved = LanguageMenuPicker::environment();
        bool consent = false;
        int asked = 0;
        int relaunches = 0;
        // Answers at once with the current value of consent. choose() is therefore complete when
        // it returns, and the checks after it need no waiting.
        LanguageMenuPicker::environment().confirmRestart = [&](std::function<void(bool)> answer) {
            ++asked;
            answer(consent);
        };
        // Reports a successful start without starting anything, and terminate does nothing, so the
        // test process survives an accepted change.
        LanguageMenuPicker::environment().startNewInstance = [&](QString*) { ++relaunches; return true; };
        LanguageMenuPicker::environment().terminate = [] {};
        LanguageMenuPicker::setOverrideLanguage(std::nullopt);
        const QStringList shipped = LanguageMenuPicker::availableLocalizations();
        QVERIFY(!shipped.isEmpty());
        const QString language = shipped.first();

        LanguagePage page(themes.light, std::nullopt, [] {});
        // One row per shipped language plus one for following the system.
        QCOMPARE(page.rows().size(), shipped.size() + 1);
        QCOMPARE(page.row(language)->accessibleName(), LanguageMenuPicker::displayName(language));
        page.choose(std::nullopt); // already following the system: nothing asked
        QCOMPARE(asked, 0);
        // The question is asked (1), but a no leaves the mark on the system row.
        page.choose(language);     // declined
        QCOMPARE(asked, 1);
        QCOMPARE(page.current(), std::nullopt);
        consent = true;
        // The same choice with consent: asked again (2), relaunched once, and both the page and
        // the stored override now name the language.
        page.choose(language);
        QCOMPARE(asked, 2);
        QCOMPARE(relaunches, 1);
        QCOMPARE(page.current(), std::optional(language));
        QCOMPARE(LanguageMenuPicker::overrideLanguage(), std::optional(language));
        page.choose(language);     // the stored choice again
        QCOMPARE(asked, 2);
        LanguageMenuPicker::setOverrideLanguage(std::nullopt);
        LanguageMenuPicker::environment() = saved;
    }

    // One row per scheme; the flag picks the panel's theme and the file name suffix.
    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        m_service.putAccount(aliceWithTelevisions());
        Panel panel(kAlice, dark);
        // Both parts depend on service replies. Without these waits the pictures could be taken
        // before the subscription card and the TVs row are in.
        QTRY_VERIFY(panel.tab().subscriptionCard()->isVisible());
        QTRY_VERIFY(row(panel.tab(), "yourTVs")->isVisible());
        saveRender(*panel.screen, QStringLiteral("menu-account-%1").arg(scheme));
        // Scrolls the snapshot by 640 so the second picture shows the lower cards, then returns to
        // 0 before a page is opened.
        ui::Environment::setSnapshotScrollOffset(panel.screen.get(), 640);
        saveRender(*panel.screen, QStringLiteral("menu-account-rest-%1").arg(scheme));
        ui::Environment::setSnapshotScrollOffset(panel.screen.get(), 0);

        YourTVsPage* page = openTVs(panel);
        QVERIFY(page);
        // Gives the page change its full duration plus 100 ms, so the picture does not catch it
        // halfway. The same wait follows the way back and the language page.
        QTest::qWait(MenuScreen::kPageMs + 100);
        saveRender(*panel.screen, QStringLiteral("menu-tvs-%1").arg(scheme));
        page->backButton()->click();
        QTest::qWait(MenuScreen::kPageMs + 100);
        row(panel.tab(), "language")->click();
        QTest::qWait(MenuScreen::kPageMs + 100);
        saveRender(*panel.screen, QStringLiteral("menu-language-%1").arg(scheme));
    }
};

// Supplies main() with the application object and runs the slots above. The moc include after it
// is needed because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestMenuAccount)
#include "tst_menu_account.moc"
