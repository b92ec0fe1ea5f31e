#include "instance/SingleInstance.h"
#include "intents/AppModelIntents.h"
#include "intents/IntentService.h"
#include "shell/DeferredIconStyle.h"
#include "shell/EventLoopLagProbe.h"
#include "shell/FirstPaintProbe.h"
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"
#include "shell/MacAppDelegate.h"
#include "main/MainWindow.h"
#include "shell/Orvel_macOSApp.h"
#include "shell/QuitSignals.h"
#include "main/WindowRouting.h"

#include "platform/Keychain.h"

#include <api/MainBundle.h>
#include <api/SecureTransport.h>
#include <core/Diagnostics.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <optional>

namespace {

// A relaunch for a language change starts while the old instance is still quitting: wait for it
// (briefly) so this start does not hand itself over to an instance that is going away.
void waitForPreviousInstance(const QString& pidText)
{
    bool ok = false;
    const qint64 pid = pidText.toLongLong(&ok);
    if (!ok || pid <= 1)
        return;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(proc) && waited.elapsed() < 10000)
        QThread::msleep(50);
}

// This start cannot run: another Orvel holds the one-instance lock but does not answer, or no safe
// place for the lock could be had. Running anyway could have two apps writing one user's settings
// and tunnel, so this start says so and ends.
int refuseToStart(QApplication& app, const QString& title, const QString& message, const QString& why)
{
    qWarning("%s", qPrintable(why));
    l10n::setLanguage(LanguageMenuPicker::launchLanguage());
    QMessageBox box(QMessageBox::Warning, L10n(QStringLiteral("Orvel")), L10n(title), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(L10n(message, QStringLiteral("Localizable"), {why}));
    QObject::connect(&box, &QMessageBox::finished, &app, &QCoreApplication::quit);
    box.show();
    app.exec();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    applyDebugSwitch();
    QApplication app(argc, argv);
    QApplication::setStyle(new DeferredIconStyle);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setApplicationVersion(MainBundle::info().shortVersion.value_or(QString()));
    QApplication::setDesktopFileName(QStringLiteral("app.orvel.Orvel"));

    QCommandLineParser parser;
    const QCommandLineOption relaunchedFrom(QStringLiteral("relaunched-from"),
                                            QStringLiteral("Started by a language change of this process."),
                                            QStringLiteral("pid"));
    parser.addOption(relaunchedFrom);
    // UI tests launch with "-uiTesting"; what it changes reads the process's arguments itself.
    parser.addOption(QCommandLineOption(QStringLiteral("uiTesting"), QStringLiteral("Run for a user-interface test.")));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addPositionalArgument(QStringLiteral("link"), QStringLiteral("orvel: links to open."));
    parser.process(app);
    if (parser.isSet(relaunchedFrom))
        waitForPreviousInstance(parser.value(relaunchedFrom));

    // One app per user: a later start hands its links to the running one and ends.
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(parser.positionalArguments());
    SingleInstance instance;
    switch (instance.claim(urls)) {
    case SingleInstance::Role::handedOver:
        if (instance.linksLeftOut() > 0)
            qWarning("Links too long to hand over to the running Orvel were left out: %lld", qlonglong(instance.linksLeftOut()));
        return 0;
    case SingleInstance::Role::unreachable:
        return refuseToStart(app, QStringLiteral("instanceNotAnsweringTitle"), QStringLiteral("instanceNotAnsweringMessage"),
                             instance.errorString());
    case SingleInstance::Role::unavailable:
        return refuseToStart(app, QStringLiteral("instanceUnguardedTitle"), QStringLiteral("instanceUnguardedMessage"),
                             instance.errorString());
    case SingleInstance::Role::primary:
        break;
    }
    // The first window's keychain reads and requests wait until it has painted (finishLaunching):
    // the Secret Service and TLS load after the first frame, not alongside it.
    platform::Keychain::holdAsks();
    SecureTransport::holdSetUp();

    // The language of this run: the stored override, else the desktop's.
    l10n::setLanguage(LanguageMenuPicker::launchLanguage());

    Orvel_macOSApp orvel;
    QObject::connect(&instance, &SingleInstance::activationRequested, &orvel, [] { WindowRouting::openMainWindow(); });
    QObject::connect(&instance, &SingleInstance::urlsReceived, &orvel.delegate(), &MacAppDelegate::openURLs);

    IntentService intents({AppModelIntents::lookup([] { return MacAppDelegate::sharedModel.data(); }), LocationQuery()});
    QString busError;
    if (!intents.registerOn(QDBusConnection::sessionBus(), &busError))
        qWarning("Voice and command-line actions are unavailable: %s", qPrintable(busError));

    QuitSignals signals;
    std::optional<FirstPaintProbe> firstPaint;
    if (FirstPaintProbe::requested())
        firstPaint.emplace(orvel.mainWindow().centralWidget());
    std::optional<EventLoopLagProbe> lag;
    if (const int seconds = EventLoopLagProbe::requestedSeconds(); seconds > 0)
        lag.emplace(seconds);
    orvel.launch(urls);
    return app.exec();
}
