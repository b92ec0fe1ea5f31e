#include "shell/MacAppDelegate.h"

#include "app/AppModel.h"
#include "shell/DockIconController.h"
#include "main/MainWindow.h"
#include "main/WindowRouting.h"
#include "resources/ShellImages.h"
#include "menu/LanguageMenuPicker.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

QPointer<MacAppDelegate>& currentDelegate()
{
    static QPointer<MacAppDelegate> instance;
    return instance;
}

// Runs the named slot (no arguments) on the focused widget or the nearest ancestor that has it,
// the way an action travels up the responder chain. False when no widget takes it.
bool sendEditAction(const char* slot)
{
    const QByteArray signature = QByteArray(slot) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfSlot(signature.constData()) >= 0)
            return QMetaObject::invokeMethod(widget, slot);
        if (widget->isWindow())
            break;
    }
    return false;
}

QWidget* keyWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->window() : nullptr;
}

bool sendAction(const QString& action)
{
    if (action == QLatin1String("performClose")) {
        QWidget* window = keyWindow();
        return window && window->close();
    }
    if (action == QLatin1String("performMiniaturize")) {
        QWidget* window = keyWindow();
        if (!window)
            return false;
        window->showMinimized();
        return true;
    }
    return sendEditAction(action.toLatin1().constData());
}

bool isTopLevelMenu(const QMenuBar* bar, const QObject* object)
{
    const auto* menu = qobject_cast<const QMenu*>(object);
    return bar && menu && bar->actions().contains(menu->menuAction());
}

} // namespace

MacAppDelegate::MacAppDelegate(QObject* parent)
    : QObject(parent)
    , m_terminator([] { QCoreApplication::quit(); })
    , m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    currentDelegate() = this;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Closing the last window never quits: the app stays in the tray.
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
}

MacAppDelegate::~MacAppDelegate()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

MacAppDelegate* MacAppDelegate::current()
{
    return currentDelegate();
}

void MacAppDelegate::terminate()
{
    MacAppDelegate* delegate = current();
    if (!delegate) {
        QCoreApplication::quit();
        return;
    }
    if (delegate->m_terminationPending)
        return; // a quit is already waiting for its disconnect
    if (delegate->applicationShouldTerminate() == TerminateReply::now)
        delegate->finishTermination();
}

void MacAppDelegate::setMenuBar(QMenuBar* menuBar)
{
    m_menuBar = menuBar;
    if (m_launched)
        pruneMainMenu();
}

void MacAppDelegate::applicationDidFinishLaunching()
{
    AppModel* model = sharedModel;
    if (!model || m_launched)
        return;
    m_launched = true;
    // The status icon is painted over the app icon's own picture, read from its file aside. It is
    // the main window's, the one a taskbar shows: the other windows (the tray's panel, menus,
    // prompts) keep the app's icon, so a change of state sends the display server one icon in
    // every size, not one for each window the app has made.
    const auto mainWindowIcon = [](const QIcon& icon) {
        if (QWidget* window = WindowRouting::mainWindow())
            window->setWindowIcon(icon);
    };
    m_dockIcon = std::make_unique<DockIconController>(*model, QIcon(), mainWindowIcon, nullptr, [](int side) {
        return ShellImages::artwork(QStringLiteral("AppIcon")).image(QSizeF(side, side), 1);
    });
    installMenuHandling(*model);

    auto& defaults = platform::UserDefaults::standard();
    const bool showWindow = defaults.boolean(showWindowAtNextLaunchKey).value_or(false);
    defaults.remove(showWindowAtNextLaunchKey);
    if (model->startInMenuBar() && !showWindow) {
        QMetaObject::invokeMethod(this, [this] { closeMainWindowsUnlessLinked(); }, Qt::QueuedConnection);
    }
    model->autoConnectAfterLaunch();
}

void MacAppDelegate::closeMainWindowsUnlessLinked()
{
    // Without a tray the window is the only way back into the app.
    if (WindowRouting::pendingQuantumSafe || !hasTray())
        return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName().startsWith(QLatin1String("main")) && widget->isVisible())
            widget->close();
    }
}

void MacAppDelegate::openURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (url.scheme().isEmpty() || url.host().isEmpty())
            continue;
        if (url.scheme().toLower() == QLatin1String("orvel") && url.host().toLower() == QLatin1String("quantum-safe")) {
            WindowRouting::pendingQuantumSafe = true;
            QMetaObject::invokeMethod(this, [] { WindowRouting::openQuantumSafeScreen(); }, Qt::QueuedConnection);
            return;
        }
    }
}

void MacAppDelegate::applicationDidBecomeActive()
{
    if (AppModel* model = sharedModel)
        model->applicationDidBecomeActive();
}

MacAppDelegate::TerminateReply MacAppDelegate::applicationShouldTerminate()
{
    if (LanguageMenuPicker::isRelaunching)
        return TerminateReply::now;
    AppModel* model = sharedModel;
    // Not only a connected model: a tunnel still up or always-on would bring the tunnel back
    // after the app is gone, so those also take the orderly disconnect.
    if (!model || !model->quitNeedsDisconnect(LanguageMenuPicker::isRelaunching))
        return TerminateReply::now;

    m_terminationPending = true;
    auto run = [](QPointer<MacAppDelegate> self, QPointer<AppModel> target) -> QCoro::Task<> {
        if (target)
            co_await target->disconnectForQuit();
        if (self)
            self->finishTermination();
    };
    run(this, model);
    return TerminateReply::later;
}

void MacAppDelegate::finishTermination()
{
    m_terminationPending = false;
    Q_EMIT terminating();
    if (m_terminator)
        m_terminator();
}

void MacAppDelegate::installMenuHandling(AppModel& model)
{
    pruneMainMenu();
    // The whole app's events pass here first: menus gaining items or opening, and key presses
    // before any widget sees them (as a local key monitor would).
    qApp->installEventFilter(this);
    m_keyMonitorInstalled = true;
    connect(&model, &AppModel::isLoggedInChanged, this, [this] { queuePrune(); });
    queuePrune();
}

void MacAppDelegate::queuePrune()
{
    if (m_prunePending)
        return;
    m_prunePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_prunePending = false;
        pruneMainMenu();
    }, Qt::QueuedConnection);
}

void MacAppDelegate::pruneMainMenu()
{
    if (!m_menuBar)
        return;
    const QList<QAction*> topLevel = m_menuBar->actions();
    for (qsizetype i = 1; i < topLevel.size(); ++i) {
        if (topLevel.at(i)->isVisible())
            topLevel.at(i)->setVisible(false);
    }
    QMenu* applicationMenu = topLevel.isEmpty() ? nullptr : topLevel.first()->menu();
    if (!applicationMenu)
        return;
    const QList<QAction*> items = applicationMenu->actions();
    const QKeySequence settingsKey(Qt::CTRL | Qt::Key_Comma);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i)->shortcut() != settingsKey)
            continue;
        AppModel* model = sharedModel;
        const bool hidden = !model || !model->isLoggedIn();
        if (items.at(i)->isVisible() == hidden)
            items.at(i)->setVisible(!hidden);
        if (i + 1 < items.size() && items.at(i + 1)->isSeparator() && items.at(i + 1)->isVisible() == hidden)
            items.at(i + 1)->setVisible(!hidden);
        return;
    }
}

bool MacAppDelegate::handleKeyEquivalent(const QKeyEvent& event)
{
    // Ctrl stands for Command, Alt for Option and the Meta key for Control.
    const Qt::KeyboardModifiers mods = event.modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return false;

    QStringList keys;
    if (!event.text().isEmpty())
        keys.append(event.text().toLower());
    if (event.key() > 0 && event.key() < Qt::Key_Escape) // a printable key, not a function key
        keys.append(QString(QChar(event.key())).toLower());
    auto pressed = [&](const char* key) { return keys.contains(QLatin1String(key)); };

    if (mods & Qt::ShiftModifier)
        return pressed("z") && sendAction(QStringLiteral("redo"));

    static const std::pair<const char*, const char*> table[] = {
        {"x", "cut"},   {"c", "copy"},         {"v", "paste"},
        {"a", "selectAll"}, {"z", "undo"},     {"w", "performClose"},
        {"m", "performMiniaturize"},
    };
    for (const auto& [key, action] : table) {
        if (pressed(key))
            return sendAction(QLatin1String(action));
    }

    AppModel* model = sharedModel;
    if (!model || !model->isLoggedIn())
        return false;
    if (pressed("k")) {
        if (model->selectedServer())
            model->toggleConnection(analytics::ConnectSource::shortcut);
        return true;
    }
    if (pressed("l")) {
        platform::NotificationCenter::defaultCenter().post(WindowRouting::openServers);
        return true;
    }
    if (pressed("i")) {
        platform::NotificationCenter::defaultCenter().post(WindowRouting::openTestIP);
        return true;
    }
    return false;
}

bool MacAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // An unhandled press passes here again on its way up to the parents: same answer, no effect.
        if (m_keyMonitorInstalled && handleKeyEquivalent(*static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::ActionAdded:
        if (watched == m_menuBar || isTopLevelMenu(m_menuBar, watched))
            queuePrune();
        break;
    case QEvent::Show:
        if (isTopLevelMenu(m_menuBar, watched))
            pruneMainMenu();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
