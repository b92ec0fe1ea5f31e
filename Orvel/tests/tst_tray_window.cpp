// The tray window: what it shows signed out and signed in, its sections (personal, recent,
// favourites) with their check marks and hearts, what a row click does, the connect button's
// colours by state and scheme, and the tray icon's menu that some desktops show instead.
#include "support/AppModelFixture.h"

#include "resources/L10n.h"
#include "shell/MenuBarExtra.h"
#include "shell/TrayPopupHost.h"
#include "tray/MenuBarView.h"
#include "ui/StyledButton.h"
#include "ultra/MyServerPage.h"

#include <QLabel>
#include <QMenu>
#include <QtTest>

using namespace appmodeltest;

namespace {

DedicatedIP entry(const QString& id, const QString& host, bool shared = false, std::optional<QString> owner = std::nullopt)
{
    DedicatedIP::Fields fields;
    fields.id = id;
    fields.title = QStringLiteral("Netherlands - Amsterdam");
    fields.hostname = host;
    fields.ip = QStringLiteral("198.51.100.%1").arg(id);
    fields.isShared = shared;
    fields.isUltra = shared;
    fields.ownerName = owner;
    return DedicatedIP(fields);
}

// Looks a key up without naming a table; texts from the menu or ultra tables need the longer L10n
// call, as signedInSections shows.
QString t(const char* key)
{
    return L10n(QString::fromLatin1(key));
}

} // namespace

// The tests build a fresh Fixture, so no sign-in or selection carries over between them. Where a
// view is built, it is declared after the fixture and model it refers to, and so is destroyed
// before them. Clicks go in through object names, and results are read from the view, the model or
// the fixture's connector.
class TestTrayWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutShowsTheBareWindow();
    void signedInSections();
    void rowsConnect();
    void connectButtonColours();
    void trayMenuConnects();
};

void TestTrayWindow::signedOutShowsTheBareWindow()
{
    Fixture f;
    AppModel& model = f.make();
    // The callbacks capture these by reference; the pair compared at the end shows that each row
    // called its own callback exactly once.
    int opened = 0, quits = 0;
    MenuBarView view(model, f.theme, {[&] { ++opened; }, [] {}, [&] { ++quits; }});
    // Lets queued updates run before the view is read.
    QCoreApplication::processEvents();
    QCOMPARE(view.statusTitle()->text(), t("statusDisconnected"));
    QVERIFY(view.subtitle()->isHidden());
    QVERIFY(!view.connectButton()->isEnabled());
    QCOMPARE(view.connectButton()->text(), t("actionConnect"));
    QVERIFY(view.sectionTitles().isEmpty());
    // The settings row is absent while signed out, so the callback in the middle stays empty here.
    QCOMPARE(view.rowNames(), (QStringList {t("menuBarOpenWindow"), t("menuBarQuit")}));
    QCOMPARE(view.width(), MenuBarView::kWidth);
    view.findChild<ui::StyledButton*>(QStringLiteral("tray.menuBarOpenWindow"))->click();
    view.findChild<ui::StyledButton*>(QStringLiteral("tray.menuBarQuit"))->click();
    QCOMPARE(std::pair(opened, quits), std::pair(1, 1));
}

void TestTrayWindow::signedInSections()
{
    Fixture f;
    AppModel& model = f.make();
    // Favourites: all three; recent: Japan; a personal server and one shared with the user.
    f.catalogue.favourites = f.catalogue.list;
    // The favourites were changed directly in the catalogue, so the model has to build its rows
    // again from them.
    model.rebuildRows();
    model.recordRecent(f.catalogue.list.at(2));
    f.dedicated.apply({entry(QStringLiteral("1"), QStringLiteral("NL1.personal.test")),
                       entry(QStringLiteral("2"), QStringLiteral("nl2.personal.test"), true, QStringLiteral("Alex"))});
    f.settle();
    model.setIsLoggedIn(true);
    model.setSelectedServer(f.catalogue.list.at(0)); // Austria
    int menus = 0;
    // The three callbacks are open window, settings and quit, in that order.
    MenuBarView view(model, f.theme, {[] {}, [&] { ++menus; }, [] {}});
    QCoreApplication::processEvents();

    QVERIFY(view.connectButton()->isEnabled());
    QCOMPARE(view.subtitle()->text(), QStringLiteral("Austria"));
    QCOMPARE(view.sectionTitles(), (QStringList {L10n(QStringLiteral("tabPersonal"), l10n::menuLocalizable).toUpper(),
                                                 t("recentSection").toUpper(), t("favouritesSection").toUpper()}));
    // Built with the page's own helper and checked against the localized text with the name Alex
    // before it serves as the expected row name below.
    const QString ownerLine = MyServerPage::locationLine(model.menuDedicatedIPs().at(1));
    QCOMPARE(ownerLine, L10n(QStringLiteral("ultraOwnersServer %@"), l10n::ultraLocalizable, {QStringLiteral("Alex")}));
    // The selected server leads the recent section; favourites leave out what recent shows.
    QCOMPARE(view.rowNames(),
             (QStringList {model.menuDedicatedIPs().at(0).displayName(), ownerLine, QStringLiteral("Austria"),
                           QStringLiteral("Japan"), QStringLiteral("Germany"), t("menuBarOpenWindow"),
                           t("menuSettingsItem"), t("menuBarQuit")}));
    QVERIFY(view.findChild<QWidget*>(QStringLiteral("tray.personal.1")));
    QVERIFY(view.findChild<QWidget*>(QStringLiteral("tray.personal.2")));
    view.findChild<ui::StyledButton*>(QStringLiteral("tray.menuSettingsItem"))->click();
    QCOMPARE(menus, 1);

    // Signing out takes the sections and the settings row away again: at once while the panel
    // shows; a hidden panel keeps its rows until it next opens.
    const QStringList signedIn = view.rowNames();
    model.setIsLoggedIn(false);
    // Running the event loop first shows that the old rows stay because the panel is hidden, not
    // because an update is still queued.
    QCoreApplication::processEvents();
    QCOMPARE(view.rowNames(), signedIn);
    // Brings the hidden panel's rows in line with the model without showing it.
    view.bringUpToDate();
    QCOMPARE(view.rowNames(), (QStringList {t("menuBarOpenWindow"), t("menuBarQuit")}));
    QVERIFY(view.subtitle()->isHidden());
    view.show();
    model.setIsLoggedIn(true);
    // Waits for the settings row, since the shown panel may need turns of the event loop to
    // rebuild.
    QTRY_VERIFY(view.rowNames().contains(t("menuSettingsItem")));
}

void TestTrayWindow::rowsConnect()
{
    Fixture f;
    AppModel& model = f.make();
    model.setIsLoggedIn(true);
    model.recordRecent(f.catalogue.list.at(2));
    // Austria is selected and Japan is only recent, so the click below has to change the selection
    // as well as connect.
    model.setSelectedServer(f.catalogue.list.at(0));
    MenuBarView view(model, f.theme, {[] {}, [] {}, [] {}});
    QCoreApplication::processEvents();

    // Disconnected: a recent row selects its server and connects.
    view.findChild<ui::StyledButton*>(QStringLiteral("tray.server.jp.test"))->click();
    // The connection attempt needs time to reach the connector before its calls are counted.
    f.settle();
    QCOMPARE(model.selectedServer()->address(), QStringLiteral("jp.test"));
    // A count of exactly one also catches a click that connects twice.
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    f.succeed();
    QCOMPARE(view.connectButton()->text(), t("actionDisconnect"));
    QCOMPARE(view.statusTitle()->text(), t("statusConnected"));
    // The connect button disconnects.
    QTRY_VERIFY(view.connectButton()->isEnabled());
    // A disabled Qt button ignores click(), hence the wait for it to be enabled just above.
    view.connectButton()->click();
    f.settle();
    QCOMPARE(model.state(), ConnectionState::disconnected);
}

void TestTrayWindow::connectButtonColours()
{
    // The style and colour functions are static and take state and a dark flag, so no model or
    // view is needed.
    const ui::ActionButtonStyle light = MenuBarView::connectButtonStyle(ConnectionState::connected, false);
    QCOMPARE(light.fill, MacTheme::rose());
    QCOMPARE(light.label, MacTheme::snow());
    QCOMPARE(QSizeF(light.width, light.height), QSizeF(212, 38));
    QCOMPARE(light.fontSize, 16.0);
    const ui::ActionButtonStyle dark = MenuBarView::connectButtonStyle(ConnectionState::connecting, true);
    // The outline is optional, so the expected colour is wrapped to give QCOMPARE two values of
    // the same type.
    QCOMPARE(dark.outline, std::optional<QColor>(MacTheme::snow()));
    QCOMPARE(dark.label, MacTheme::snow());
    const ui::ActionButtonStyle off = MenuBarView::connectButtonStyle(ConnectionState::disconnected, true);
    QCOMPARE(off.label, MacTheme::jade());
    QVERIFY(off.edge);
    QCOMPARE(MenuBarView::statusColor(ConnectionState::connecting, true), MacTheme::blue());
    QCOMPARE(MenuBarView::statusColor(ConnectionState::connected, false), MacTheme::green());
}

void TestTrayWindow::trayMenuConnects()
{
    Fixture f;
    AppModel& model = f.make();
    // Declared before the extra that holds a reference to it, so it is destroyed after it.
    TrayPopupHost popup(f.theme);
    MenuBarExtra extra(model, popup, nullptr);
    QAction* toggle = extra.contextMenu()->findChild<QAction*>(QStringLiteral("tray.toggleConnection"));
    QVERIFY(toggle);
    QVERIFY(!toggle->isEnabled()); // signed out
    model.setIsLoggedIn(true);
    model.setSelectedServer(f.catalogue.list.at(1));
    // No events are processed after signing in and selecting a server, so the action has to update
    // directly with the model.
    QVERIFY(toggle->isEnabled());
    QCOMPARE(toggle->text(), t("actionConnect"));
    toggle->trigger();
    f.settle();
    QCOMPARE(f.connector->connects.size(), std::size_t(1));
    // The connector has not been told to succeed yet: the action already offers to disconnect
    // while the attempt is under way.
    QCOMPARE(toggle->text(), t("actionDisconnect"));

    // The popup takes its content's size.
    popup.setContent(new MenuBarView(model, f.theme, {[] {}, [] {}, [] {}}));
    popup.show();
    // The width is read only after pending show and layout events have run.
    QCoreApplication::processEvents();
    QCOMPARE(popup.width(), MenuBarView::kWidth);
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestTrayWindow)
#include "tst_tray_window.moc"
