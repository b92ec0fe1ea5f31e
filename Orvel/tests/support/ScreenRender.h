#pragma once

// Still pictures of screens for a person to look at: the view drawn as a snapshot at twice its
// size, saved as build/Orvel/renders/<name>.png beside the test executables.

#include "KitThemes.h"

#include "ui/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

// Saves a picture as renders/<name>.png; false when it could not be written.
inline bool saveRenderImage(const QImage& image, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    return QDir().mkpath(folder) && image.save(folder + QStringLiteral("/%1.png").arg(name));
}

inline void saveRender(QWidget& root, const QString& name)
{
    ui::Environment::setSnapshotting(&root, true);
    QImage image = kitCanvas(root.size(), 2);
    root.render(&image);
    ui::Environment::setSnapshotting(&root, false);
    QVERIFY(saveRenderImage(image, name));
}
