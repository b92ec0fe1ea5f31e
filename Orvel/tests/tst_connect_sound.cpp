// The connect sound: off unless switched on, 0.35 s after the tunnel-connected notification, skipped
// when it has just played, one sound when the cord and the notification both ask, one observer.
#include "sound/ConnectSoundPlayer.h"

#include <support/TestHome.h>
#include <catalogue/ServerManager.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QFile>
#include <QtTest>

using namespace std::chrono_literals;

class TestConnectSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void offUnlessSwitchedOn_data();
    void offUnlessSwitchedOn();
    void notificationPlaysAfterDelay();
    void notificationSkipsRecentSound_data();
    void notificationSkipsRecentSound();
    void cordAndNotificationPlayOnce();
    void secondInstallAddsNoObserver();
    void defaultOutputNeverFails();

private:
    void postConnected();

    std::unique_ptr<testbed::TestHome> m_home;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    QList<QUrl> m_played;
};

void TestConnectSound::init()
{
    m_home = std::make_unique<testbed::TestHome>();
    platform::UserDefaults::resetForTesting();
    m_clock = std::make_unique<platform::ScopedFakeClock>();
    m_played.clear();
    ConnectSoundPlayer::resetForTesting();
    ConnectSoundPlayer::setOutput([this](const QUrl& sound) { m_played << sound; });
    ConnectSoundPlayer::installObserver();
    platform::UserDefaults::standard().set(ConnectSoundPlayer::enabledKey, true);
}

void TestConnectSound::cleanup()
{
    ConnectSoundPlayer::resetForTesting();
    m_clock.reset();
    platform::UserDefaults::resetForTesting();
    m_home.reset();
}

void TestConnectSound::postConnected()
{
    platform::NotificationCenter::defaultCenter().post(ServerManager::tunnelConnectedByAppNotification);
    QCoreApplication::processEvents(); // the observer is called on the main thread's queue
}

void TestConnectSound::offUnlessSwitchedOn_data()
{
    QTest::addColumn<QVariant>("setting"); // invalid: key absent
    QTest::newRow("absent") << QVariant();
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("text true") << QVariant(QStringLiteral("true"));
    QTest::newRow("number 1") << QVariant(1);
}

void TestConnectSound::offUnlessSwitchedOn()
{
    QFETCH(QVariant, setting);
    auto& defaults = platform::UserDefaults::standard();
    defaults.remove(ConnectSoundPlayer::enabledKey);
    if (setting.isValid())
        defaults.set(ConnectSoundPlayer::enabledKey, setting);
    QVERIFY(!ConnectSoundPlayer::isEnabled());

    postConnected();
    m_clock->clock.advance(1s);
    QVERIFY(m_played.isEmpty());
    // The request is still stamped, so a second request right after stays silent even if switched on.
    QCOMPARE(ConnectSoundPlayer::lastPlayed(), std::optional(m_clock->clock.now().addMSecs(-650)));
}

void TestConnectSound::notificationPlaysAfterDelay()
{
    postConnected();
    m_clock->clock.advance(349ms);
    QVERIFY(m_played.isEmpty());
    m_clock->clock.advance(1ms);
    QCOMPARE(m_played.size(), 1);
    QCOMPARE(ConnectSoundPlayer::lastPlayed(), std::optional(m_clock->clock.now()));

    // The clip behind the URL is a bundled, readable WAV.
    QCOMPARE(m_played.first().scheme(), QStringLiteral("qrc"));
    QFile clip(QLatin1Char(':') + m_played.first().path());
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QByteArray header = clip.read(12);
    QVERIFY(header.startsWith("RIFF"));
    QCOMPARE(header.mid(8, 4), QByteArray("WAVE"));

    // Later connections play again.
    m_clock->clock.advance(5s);
    postConnected();
    m_clock->clock.advance(350ms);
    QCOMPARE(m_played.size(), 2);
}

void TestConnectSound::notificationSkipsRecentSound_data()
{
    QTest::addColumn<int>("gapMs"); // from a play to the notification; the check runs 350 ms later
    QTest::addColumn<int>("plays");
    QTest::newRow("1.35 s apart") << 1000 << 1;
    QTest::newRow("exactly 1.5 s apart") << 1150 << 1;
    QTest::newRow("just over 1.5 s apart") << 1151 << 2;
}

void TestConnectSound::notificationSkipsRecentSound()
{
    QFETCH(int, gapMs);
    QFETCH(int, plays);
    ConnectSoundPlayer::play();
    m_clock->clock.advance(std::chrono::milliseconds(gapMs));
    postConnected();
    m_clock->clock.advance(350ms);
    QCOMPARE(m_played.size(), plays);
}

void TestConnectSound::cordAndNotificationPlayOnce()
{
    // The cord's fill starts as the model announces the connection: the cord's request plays at once,
    // the notification's later check finds it too recent.
    ConnectSoundPlayer::playSoon();
    postConnected();
    m_clock->clock.runDue();
    QCOMPARE(m_played.size(), 1);
    m_clock->clock.advance(2s);
    QCOMPARE(m_played.size(), 1);
}

void TestConnectSound::secondInstallAddsNoObserver()
{
    ConnectSoundPlayer::installObserver();
    ConnectSoundPlayer::installObserver();
    const int pending = m_clock->clock.pendingCount(); // the settings' write may wait on the clock too
    postConnected();
    QCOMPARE(m_clock->clock.pendingCount(), pending + 1);
    m_clock->clock.advance(350ms);
    QCOMPARE(m_played.size(), 1);
}

void TestConnectSound::defaultOutputNeverFails()
{
    // The multimedia stack loads with the first sound through the real output, not before.
    const auto multimediaLoaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
    };
    QVERIFY(!multimediaLoaded());

    // Through the real output: with an audio device the clip plays, without one (a headless session)
    // nothing sounds and nothing is reported; either way the process carries on.
    ConnectSoundPlayer::setOutput({});
    ConnectSoundPlayer::play();
    ConnectSoundPlayer::play();
    QCoreApplication::processEvents(); // the effect loads the clip
    QCOMPARE(ConnectSoundPlayer::lastPlayed(), std::optional(m_clock->clock.now()));
    QVERIFY(multimediaLoaded());
}

QTEST_MAIN(TestConnectSound)
#include "tst_connect_sound.moc"
