#include "main/WindowRouting.h"

#include "main/MainWindow.h"

#include "platform/NotificationCenter.h"

namespace {

QPointer<MainWindow>& window()
{
    static QPointer<MainWindow> instance;
    return instance;
}

} // namespace

void WindowRouting::setMainWindow(MainWindow* main)
{
    window() = main;
}

MainWindow* WindowRouting::mainWindow()
{
    return window();
}

void WindowRouting::openMainWindow()
{
    if (MainWindow* main = window())
        main->present();
}

void WindowRouting::openMenuScreen()
{
    pendingMenu = true;
    openMainWindow();
    platform::NotificationCenter::defaultCenter().post(openMenu);
}

void WindowRouting::openQuantumSafeScreen()
{
    openMainWindow();
    platform::NotificationCenter::defaultCenter().post(openQuantumSafe);
}
