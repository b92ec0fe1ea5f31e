#include "ConnectSoundOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>

void orvelPlayThroughDefaultOutput(const QUrl& sound, QObject* context)
{
    // The last playback is kept so that it plays to its end.
    static QPointer<QSoundEffect> player;
    if (player)
        player->deleteLater();
    if (QMediaDevices::defaultAudioOutput().isNull())
        return;
    auto* effect = new QSoundEffect(context);
    effect->setSource(sound);
    // Loading is asynchronous; the effect starts once the clip is decoded and drops decoding errors.
    effect->play();
    player = effect;
}
