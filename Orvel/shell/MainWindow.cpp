#include "shell/MainWindow.h"

#include "MacTheme.h"
#include "shell/L10n.h"
#include "ui/ZStackLayout.h"

#include <DriftingMeshBackground.h>

#include <QCloseEvent>

namespace {

const QSize kDefaultSize(420, 680);

} // namespace

MainWindow::MainWindow(MacTheme& theme, QWidget* parent)
    : QMainWindow(parent)
    , m_background(new design::DriftingMeshBackground(design::MeshPalette::mainLight(), true, this))
{
    setObjectName(identifier);
    setWindowTitle(L10n(QStringLiteral("Orvel")));

    // Views arrive in front of the background; the background fills the window under them.
    auto* layout = new ui::ZStackLayout(m_background);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_background);
    resize(kDefaultSize);

    theme.follow(this, [this](design::OrvelColorScheme scheme) {
        m_background->setMeshPalette(scheme == design::OrvelColorScheme::dark ? design::MeshPalette::mainDark()
                                                                              : design::MeshPalette::mainLight());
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
