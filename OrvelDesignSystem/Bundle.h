#pragma once

#include <QColor>
#include <QHash>
#include <QString>

namespace design {

// The design system's resource bundle: a folder of the library's compiled-in resources that
// holds the asset catalogue (named colours with light and dark values, named images).
class Bundle {
public:
    struct ColorAsset {
        QColor light;
        QColor dark;
    };

    // The bundle of the library, located once: the "OrvelDesignSystem.bundle" folder inside the
    // library's resources, or the library's own resource root when that folder is missing.
    static const Bundle& orvelDesignSystem();
    // The lookup behind orvelDesignSystem(), for any root folder.
    static Bundle locate(const QString& ownRoot);

    QString root() const { return m_root; }

    // The catalogue colour of that exact name; a name the catalogue lacks is fully transparent.
    ColorAsset colorAsset(const QString& name) const;
    bool hasColorAsset(const QString& name) const { return m_colors.contains(name); }
    // The file of the catalogue image of that exact name; empty when there is none.
    QString imagePath(const QString& name) const;

private:
    explicit Bundle(QString root);

    QString m_root;
    QHash<QString, ColorAsset> m_colors;
    QHash<QString, QString> m_images;
};

} // namespace design
