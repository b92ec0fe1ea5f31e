#include "main/MainWindow.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "main/WindowControls.h"
#include "ui/Environment.h"
#include "ui/ZStackLayout.h"

#include <DriftingMeshBackground.h>

#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

namespace {

// The room kept in the menu bar for the window's buttons. The bar places its menus after its
// corner widget's size hint, which a plain widget of fixed size does not give.
class ControlsRoom final : public QWidget {
public:
    QSize sizeHint() const override { return minimumSize(); }
};

// Starts a system move when the left button goes down on the window's background (a press no
// view took) or on the menu bar away from its menus.
class BackgroundDrag final : public QObject {
public:
    explicit BackgroundDrag(QMainWindow& window)
        : QObject(&window)
        , m_window(window)
    {
        window.installEventFilter(this);
        window.menuBar()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton)
            return false;
        if (auto* bar = qobject_cast<QMenuBar*>(watched); bar && bar->actionAt(press->position().toPoint()))
            return false;
        if (watched != &m_window && watched != m_window.menuBar())
            return false;
        QWindow* handle = m_window.windowHandle();
        return handle && handle->startSystemMove();
    }

private:
    QMainWindow& m_window;
};

} // namespace

void applyMainWindowChrome(QMainWindow& window, bool dark)
{
    const QColor background = dark ? MacTheme::deepNavy() : QColor(Qt::white);
    const QColor text = dark ? MacTheme::frost() : MacTheme::charcoal();
    QPalette palette = window.palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        palette.setColor(role, background);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(role, text);
    window.setPalette(palette);

    if (!window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        // Changing the flags takes a shown window off the screen: show it again.
        const bool visible = window.isVisible();
        window.setWindowFlag(Qt::FramelessWindowHint, true);
        if (visible)
            window.show();
    }
    // BackgroundDrag has no meta-object of its own, so findChild would take any child for it.
    const QObjectList children = window.children();
    if (std::none_of(children.begin(), children.end(), [](QObject* child) { return dynamic_cast<BackgroundDrag*>(child); }))
        new BackgroundDrag(window);
}

MainWindow::MainWindow(MacTheme& theme, QWidget* parent)
    : QMainWindow(parent)
    , m_theme(theme)
    , m_background(new design::DriftingMeshBackground(design::MeshPalette::mainLight(), true, this))
    , m_controls(new WindowControls(this, theme, this))
    , m_controlsRoom(new ControlsRoom)
{
    setObjectName(identifier);
    setWindowTitle(L10n(QStringLiteral("Orvel")));

    // Views arrive in front of the background; the background fills the window under them.
    auto* layout = new ui::ZStackLayout(m_background);
    layout->setContentsMargins(0, 0, 0, 0);
    m_background->setFixedSize(kContentSize);
    setCentralWidget(m_background);
    QMainWindow::layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The window's buttons lead the bar of the application menu, which is kept in the window so
    // they are always there. They are the window's own children, over room kept in the bar:
    // assistive technology sees of a menu bar only its menus.
    menuBar()->setNativeMenuBar(false);
    m_controlsRoom->setFixedSize(m_controls->sizeHint());
    menuBar()->setCornerWidget(m_controlsRoom, Qt::TopLeftCorner);
    menuBar()->installEventFilter(this);
    m_controlsRoom->installEventFilter(this);
    applyMainWindowChrome(*this, theme.isDark());

    theme.follow(this, [this](design::OrvelColorScheme scheme) {
        m_background->setMeshPalette(scheme == design::OrvelColorScheme::dark ? design::MeshPalette::mainDark()
                                                                              : design::MeshPalette::mainLight());
        scheduleConfiguration();
    });
}

void MainWindow::setRootView(QWidget* view)
{
    auto* layout = static_cast<ui::ZStackLayout*>(m_background->layout());
    if (m_rootView) {
        layout->removeWidget(m_rootView);
        m_rootView->deleteLater();
    }
    m_rootView = view;
    if (view) {
        view->setParent(m_background);
        layout->addWidget(view);
        view->show();
    }
}

void MainWindow::present()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The app keeps running in the tray; the window comes back from there or from another launch.
    event->accept();
    Q_EMIT closed();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    scheduleConfiguration();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The bar grows when the menu arrives or its font changes: the buttons move with it.
    if (watched == menuBar() && event->type() == QEvent::Resize)
        scheduleConfiguration();
    if (watched == m_controlsRoom && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeControls();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::scheduleConfiguration()
{
    if (std::exchange(m_configurationScheduled, true))
        return;
    QMetaObject::invokeMethod(this, &MainWindow::configureWindow, Qt::QueuedConnection);
}

void MainWindow::placeControls()
{
    m_controls->setGeometry(QRect(m_controlsRoom->mapTo(this, QPoint(0, 0)), m_controlsRoom->size()));
    m_controls->raise();
}

void MainWindow::configureWindow()
{
    m_configurationScheduled = false;
    applyMainWindowChrome(*this, m_theme.isDark());
    placeControls();
    QWidget* minimize = m_controls->minimizeButton();
    if (!minimize->isVisibleTo(this))
        return;
    const ui::CornerInsets insets = ui::CornerInsets::measured(
        QRectF(m_background->geometry()), QRectF(minimize->mapTo(this, QPoint(0, 0)), QSizeF(minimize->size())));
    if (insets == m_cornerInsets)
        return;
    m_cornerInsets = insets;
    // Sheets drawn over any page place their corner buttons by it.
    ui::Environment::setCornerInsets(this, insets);
    Q_EMIT cornerInsetsChanged(insets);
}
