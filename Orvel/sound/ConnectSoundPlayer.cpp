#include "sound/ConnectSoundPlayer.h"

#include <catalogue/ServerManager.h>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include "sound/output/ConnectSoundOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPointer>

#include <chrono>

// Outside any namespace: the clip lives in this static library, whose resource would otherwise not be
// linked into the program.
static void registerSounds()
{
    Q_INIT_RESOURCE(sounds);
}

namespace ConnectSoundPlayer {

namespace {

constexpr std::chrono::milliseconds kNotificationDelay {350};
constexpr qint64 kRecentMs = 1500;

Q_LOGGING_CATEGORY(lcSound, "orvel.sound")

struct State {
    // Carries the observer, the scheduled requests and the playback; a child of the application.
    QPointer<QObject> context;
    std::optional<QDateTime> lastPlayed;
    Output output;
};

State& state()
{
    static State s;
    return s;
}

QObject* context()
{
    State& s = state();
    if (!s.context)
        s.context = new QObject(QCoreApplication::instance());
    return s.context;
}

// The output module beside the program (never from a folder named at build time, which need not
// belong to the user running it).
ConnectSoundOutput::Play loadOutput()
{
    QLibrary module(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ConnectSoundOutput::moduleName));
    if (const auto play = reinterpret_cast<ConnectSoundOutput::Play>(module.resolve(ConnectSoundOutput::entryPoint)))
        return play;
    qCWarning(lcSound, "No audio output module (%s): the connect sound stays silent", qPrintable(module.errorString()));
    return nullptr;
}

void playThroughDefaultOutput(const QUrl& sound)
{
    static const ConnectSoundOutput::Play play = loadOutput();
    if (play)
        play(sound, context());
}

} // namespace

void installObserver()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        ServerManager::tunnelConnectedByAppNotification, context(),
        [](const platform::Notification&) { playAfterDelay(); }, nullptr,
        platform::NotificationCenter::Delivery::Queued);
}

void playAfterDelay()
{
    platform::Clock::shared().schedule(kNotificationDelay, context(), &playIfNotRecent);
}

void playIfNotRecent()
{
    const std::optional<QDateTime>& last = state().lastPlayed;
    if (!last || last->msecsTo(platform::Clock::shared().now()) > kRecentMs)
        play();
}

void playSoon()
{
    platform::Clock::shared().schedule(std::chrono::milliseconds(0), context(), &play);
}

void play()
{
    State& s = state();
    s.lastPlayed = platform::Clock::shared().now();
    if (!isEnabled())
        return;
    static const bool registered = (registerSounds(), true);
    Q_UNUSED(registered);
    if (!QFile::exists(soundResource))
        return;
    const QUrl sound(QStringLiteral("qrc") + soundResource);
    if (s.output)
        s.output(sound);
    else
        playThroughDefaultOutput(sound);
}

bool isEnabled()
{
    return platform::UserDefaults::standard().boolean(enabledKey).value_or(false);
}

std::optional<QDateTime> lastPlayed()
{
    return state().lastPlayed;
}

void setOutput(Output output)
{
    state().output = std::move(output);
}

void resetForTesting()
{
    State& s = state();
    s.lastPlayed.reset();
    s.output = {};
}

} // namespace ConnectSoundPlayer
