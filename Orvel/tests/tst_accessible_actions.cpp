// Every family of our controls answers each action assistive technology may send it (press,
// toggle, and the default action, the first it offers) exactly as a click: what the click
// changes in the model changes, and the control then reports its true state.
#include <QtTest>

#include "account/SheetParts.h"
#include "menu/MenuAccountTab.h"
#include "messages/InAppCelebrationView.h"
#include "menu/MenuHome.h"
#include "menu/MenuScreen.h"
#include "servers/DedicatedRowView.h"
#include "servers/ServerListScreen.h"
#include "servers/ServerRowView.h"
#include "resources/L10n.h"
#include "main/WindowControls.h"
#include "sound/ConnectSoundPlayer.h"
#include "stories/StoriesScreen.h"
#include "stories/StoryTapZone.h"
#include "ui/AlertPresenter.h"
#include "ui/LinkOpener.h"
#include "ui/Segmented.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"

#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"

#include <QAccessible>
#include <QPushButton>

using namespace appmodeltest;

namespace {

const QString kDefault = QStringLiteral("default");

QAccessibleInterface* accessible(QWidget* control)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face && face->actionInterface() ? face : nullptr;
}

// Sends the action as a screen reader does; "default" is the first action offered.
bool act(QWidget* control, const QString& action)
{
    QAccessibleInterface* face = accessible(control);
    if (!face)
        return false;
    const QStringList offered = face->actionInterface()->actionNames();
    const QString name = action == kDefault ? offered.value(0) : action;
    if (!offered.contains(name))
        return false;
    face->actionInterface()->doAction(name);
    return true;
}

bool checked(QWidget* control)
{
    return QAccessible::queryAccessibleInterface(control)->state().checked;
}

template <typename T = QWidget>
T* named(const QWidget& root, const QString& name)
{
    return root.findChild<T*>(name);
}

DedicatedIP office()
{
    return DedicatedIP({.id = QStringLiteral("7"), .title = QStringLiteral("Office"), .countryCode = QStringLiteral("DE"),
                        .hostname = QStringLiteral("fra.test"), .ip = QStringLiteral("198.51.100.4")});
}

// The server list over a fixture's model, counting how often it asked to close.
struct List {
    Fixture f;
    RecordingAlertPresenter alerts;
    int closes = 0;
    std::unique_ptr<ServerListScreen> screen;

    List()
    {
        f.dedicated.apply({office()});
        AppModel& model = f.make();
        screen = std::make_unique<ServerListScreen>(model, f.theme, alerts, [](const QUrl&) {}, [this] { ++closes; });
        screen->resize(400, 700);
        screen->show();
        f.settle();
    }
    ServerRowView* row(const QString& address) const
    {
        for (ServerRowView* row : screen->shownServerRows())
            if (row->row().server.address() == address)
                return row;
        return nullptr;
    }
    bool favourite(const QString& address) const
    {
        for (const ServerRow& row : f.model->servers())
            if (row.server.address() == address)
                return row.isFavourite;
        return false;
    }
};

// The menu over a fixture's model, the account tab built as the app builds it.
struct Menu {
    Fixture f;
    KitThemes themes;
    RecordingAlertPresenter alerts;
    std::unique_ptr<MenuScreen> screen;

    explicit Menu(MenuTab tab)
    {
        ui::LinkOpener::setHandler([](const QUrl&) {});
        AppModel& model = f.make();
        MenuScreen::Options options;
        options.hasMembership = [] { return false; };
        options.myServerPage = [](MenuScreen&) { return new QWidget; };
        options.breachPage = [](MenuScreen&) { return new QWidget; };
        MenuAccountTab::Services services;
        services.alerts = &alerts;
        services.quit = [] {};
        options.accountTab = MenuAccountTab::factory(model, themes.light, services);
        options.defaultTab = tab;
        screen = std::make_unique<MenuScreen>(model, themes.light, [] {}, std::move(options));
        screen->resize(400, 700);
        screen->show();
        f.settle();
    }
    ~Menu() { ui::LinkOpener::setHandler({}); }
    AppModel& model() const { return *f.model; }
    QWidget* control(const QString& name) const { return named(*screen, name); }
};

// The intro story player in a window, playing from the given story on the fixture's clock.
struct Player {
    Fixture f;
    KitThemes themes;
    QWidget window;
    StoriesScreen* screen = nullptr;

    explicit Player(qint64 index)
    {
        AppModel& model = f.make();
        StoriesScreen::Options options;
        options.clock = StoryClock();
        options.clock->index = index;
        options.clock->startedAt = platform::Clock::shared().now();
        options.reduceMotion = [] { return false; };
        window.resize(400, 700);
        screen = new StoriesScreen(model, themes.light, [] {}, std::move(options), &window);
        screen->resize(window.size());
        window.show();
        f.settle();
    }
};

} // namespace

class TestAccessibleActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void actionIsAClick_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("actions"); // offered, in order, besides focus
        const QStringList checkable {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()};
        const QStringList plain {QAccessibleActionInterface::pressAction()};
        QTest::newRow("server row") << "server row" << checkable;
        QTest::newRow("favourite heart") << "favourite heart" << plain;
        QTest::newRow("dedicated row") << "dedicated row" << checkable;
        QTest::newRow("setting switch") << "setting switch" << checkable;
        QTest::newRow("stored switch") << "stored switch" << checkable;
        QTest::newRow("dark theme switch") << "dark theme switch" << checkable;
        QTest::newRow("menu row") << "menu row" << plain;
        QTest::newRow("menu choice") << "menu choice" << plain;
        QTest::newRow("tab switcher") << "tab switcher" << plain;
        QTest::newRow("segmented control") << "segmented control" << plain;
        QTest::newRow("sheet button") << "sheet button" << plain;
        QTest::newRow("alert button") << "alert button" << plain;
        QTest::newRow("window close") << "window close" << plain;
        QTest::newRow("celebration overlay") << "celebration overlay" << plain;
        QTest::newRow("story back area") << "story back area" << plain;
        QTest::newRow("story forward area") << "story forward area" << plain;
        QTest::newRow("story hold area") << "story hold area" << checkable;
    }

    void actionIsAClick()
    {
        QFETCH(QString, family);
        QFETCH(QStringList, actions);
        for (const QString& action : actions + QStringList {kDefault}) {
            const QByteArray named = (family + QStringLiteral(": ") + action).toUtf8();
            const char* where = named.constData();
            if (family == QLatin1String("server row")) {
                List list;
                QVERIFY2(act(list.row(QStringLiteral("jp.test")), action), where);
                QCOMPARE(list.f.model->selectedServer()->address(), QStringLiteral("jp.test"));
                QCOMPARE(list.closes, 1);
                QVERIFY2(checked(list.row(QStringLiteral("jp.test"))), where);
                QVERIFY2(!checked(list.row(QStringLiteral("de.test"))), where);
            } else if (family == QLatin1String("favourite heart")) {
                List list;
                QVERIFY2(act(list.row(QStringLiteral("jp.test"))->heartButton(), action), where);
                QVERIFY2(list.favourite(QStringLiteral("jp.test")), where);
                QCOMPARE(list.closes, 0);
            } else if (family == QLatin1String("dedicated row")) {
                List list;
                QVERIFY2(act(list.screen->shownDedicatedRows().at(0), action), where);
                QCOMPARE(list.f.model->selectedServer()->address(), QStringLiteral("fra.test"));
                QVERIFY2(checked(list.screen->shownDedicatedRows().at(0)), where);
            } else if (family == QLatin1String("setting switch")) {
                Menu menu(MenuTab::protection);
                QWidget* control = menu.control(QStringLiteral("menu.switch.menuLocalConnections"));
                const bool before = menu.model().bypassLocalNetworks();
                QVERIFY2(act(control, action), where);
                QCOMPARE(menu.model().bypassLocalNetworks(), !before);
                QCOMPARE(checked(control), !before);
            } else if (family == QLatin1String("stored switch")) {
                Menu menu(MenuTab::account);
                QWidget* control = menu.control(QStringLiteral("menu.switch.settingConnectSound"));
                const bool before = checked(control);
                QVERIFY2(act(control, action), where);
                QCOMPARE(platform::UserDefaults::standard().boolean(ConnectSoundPlayer::enabledKey), std::optional(!before));
                QCOMPARE(checked(control), !before);
            } else if (family == QLatin1String("dark theme switch")) {
                Menu menu(MenuTab::account);
                QWidget* control = menu.control(QStringLiteral("menu.switch.settingDarkTheme"));
                QVERIFY(!menu.themes.light.isDark());
                QVERIFY2(act(control, action), where);
                QTRY_VERIFY2(menu.themes.light.isDark(), where);
                QVERIFY2(checked(control), where);
            } else if (family == QLatin1String("menu row")) {
                Menu menu(MenuTab::protection);
                QWidget* choices = menu.control(QStringLiteral("menu.protocolChoices"));
                QVERIFY(!choices->isVisible());
                QVERIFY2(act(menu.control(QStringLiteral("menu.protocol")), action), where);
                QVERIFY2(choices->isVisible(), where);
            } else if (family == QLatin1String("menu choice")) {
                Menu menu(MenuTab::protection);
                const MacProtocol other = menu.model().macProtocol() == MacProtocol::wireGuard ? MacProtocol::stealth
                                                                                              : MacProtocol::wireGuard;
                const QString title = L10n(other == MacProtocol::wireGuard ? QStringLiteral("protocolWireGuard")
                                                                           : QStringLiteral("protocolStealth"));
                QVERIFY2(act(menu.control(QStringLiteral("menu.protocolChoice.") + title), action), where);
                QCOMPARE(menu.model().macProtocol(), other);
            } else if (family == QLatin1String("tab switcher")) {
                Menu menu(MenuTab::protection);
                QWidget* tab = menu.control(QStringLiteral("menu.tab.account"));
                QVERIFY2(act(tab, action), where);
                QCOMPARE(menu.screen->visibleTab(), MenuTab::account);
                QVERIFY2(QAccessible::queryAccessibleInterface(tab)->state().selected, where);
            } else if (family == QLatin1String("segmented control")) {
                KitThemes themes;
                ui::Segmented control(themes.light, [](bool) { return ui::SegmentedLook(); });
                control.setSegments({QStringLiteral("One"), QStringLiteral("Two")});
                QObject::connect(&control, &ui::Segmented::chosen, &control, &ui::Segmented::setSelectedIndex);
                QVERIFY2(act(control.segment(1), action), where);
                QCOMPARE(control.selectedIndex(), 1);
                QVERIFY2(QAccessible::queryAccessibleInterface(control.segment(1))->state().selected, where);
            } else if (family == QLatin1String("sheet button")) {
                KitThemes themes;
                int runs = 0;
                SheetPrimaryButton button(themes.light, QStringLiteral("messageClose"), [&runs] { ++runs; });
                QVERIFY2(act(&button, action), where);
                QCOMPARE(runs, 1);
                button.setWorking(true); // a working sheet takes no second press, from anyone
                QVERIFY2(act(&button, action), where);
                QCOMPARE(runs, 1);
            } else if (family == QLatin1String("alert button")) {
                QWidget window;
                window.show();
                int runs = 0;
                ui::DialogAlertPresenter().present(&window, {QStringLiteral("Title"), {},
                                                             {{QStringLiteral("Go"), ui::AlertButton::Role::defaultAction,
                                                               [&runs] { ++runs; }}}});
                auto* go = window.findChild<QPushButton*>();
                QVERIFY(go);
                QVERIFY2(act(go, action), where);
                QTRY_COMPARE(runs, 1);
            } else if (family == QLatin1String("window close")) {
                KitThemes themes;
                QWidget window;
                auto* controls = new WindowControls(&window, themes.light, &window);
                window.show();
                QVERIFY2(act(controls->closeButton(), action), where);
                QVERIFY2(!window.isVisible(), where);
            } else if (family == QLatin1String("celebration overlay")) {
                platform::ScopedFakeClock clock;
                InAppMessage message;
                message.id = QStringLiteral("thanks");
                message.kind = InAppMessage::Kind::celebration;
                message.title = QStringLiteral("Thank you");
                QList<bool> closes;
                InAppCelebrationView view(message, false, [&closes](bool early) { closes << early; }, nullptr,
                                          InAppCelebrationView::Options {&clock.clock, [] { return true; }});
                view.show();
                QVERIFY2(act(&view, action), where);
                QCOMPARE(closes, QList<bool> {true});
            } else if (family == QLatin1String("story back area")) {
                Player player(2);
                QVERIFY2(act(player.screen->previousZone(), action), where);
                QCOMPARE(player.screen->clock().index, 1);
            } else if (family == QLatin1String("story forward area")) {
                Player player(7);
                QVERIFY2(act(player.screen->nextZone(), action), where);
                QCOMPARE(player.screen->clock().index, 0); // round to the first, as a tap
            } else if (family == QLatin1String("story hold area")) {
                // Held, the story stays however long it is held; let go, it plays on from there.
                Player player(3);
                StoryTapZone* hold = player.screen->holdZone();
                player.f.advance(2000);
                QVERIFY2(act(hold, action), where);
                QVERIFY2(player.screen->clock().isPaused(), where);
                QVERIFY2(checked(hold), where);
                player.f.advance(10000);
                QCOMPARE(player.screen->clock().index, 3);
                QVERIFY2(act(hold, action), where);
                QVERIFY2(!player.screen->clock().isPaused(), where);
                QVERIFY2(!checked(hold), where);
                player.f.advance(3900);
                QCOMPARE(player.screen->clock().index, 3);
                player.f.advance(200);
                QCOMPARE(player.screen->clock().index, 4);
            } else {
                QFAIL(qPrintable(QStringLiteral("no case for ") + family));
            }
        }
    }

    // A disabled control offers nothing to act on, and an action sent anyway does nothing.
    void disabledControlsRefuse()
    {
        List list;
        ServerRowView* row = list.row(QStringLiteral("jp.test"));
        row->setEnabled(false);
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(row)->actionInterface();
        QVERIFY(!actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(list.f.model->selectedServer()->address() != QStringLiteral("jp.test"));
        QCOMPARE(list.closes, 0);
        QVERIFY(!checked(row));
    }

    // Roles as a screen reader announces them: a check box for rows and switches, with their
    // state; a push button otherwise.
    void rolesAndStates()
    {
        List list;
        QCOMPARE(QAccessible::queryAccessibleInterface(list.row(QStringLiteral("de.test")))->role(), QAccessible::CheckBox);
        QCOMPARE(QAccessible::queryAccessibleInterface(list.row(QStringLiteral("de.test"))->heartButton())->role(),
                 QAccessible::Button);
        QVERIFY(QAccessible::queryAccessibleInterface(list.row(QStringLiteral("de.test")))->state().checkable);
    }
};

QTEST_MAIN(TestAccessibleActions)
#include "tst_accessible_actions.moc"
