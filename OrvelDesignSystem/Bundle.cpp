#include "Bundle.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBundle, "orvel.design.bundle")

namespace design {

namespace {

constexpr auto kBundleName = "OrvelDesignSystem.bundle";
constexpr auto kCatalogue = "Assets.json";

QColor readColor(const QJsonObject& entry, const char* value, const char* opacity)
{
    QColor c(entry.value(QLatin1String(value)).toString());
    if (!c.isValid())
        return QColor(0, 0, 0, 0);
    c.setAlphaF(float(entry.value(QLatin1String(opacity)).toDouble(1.0)));
    return c;
}

} // namespace

Bundle::Bundle(QString root) : m_root(std::move(root))
{
    QFile file(QDir(m_root).filePath(QLatin1String(kCatalogue)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject catalogue = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject colors = catalogue.value(QLatin1String("colors")).toObject();
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QColor light = readColor(entry, "light", "lightOpacity");
        // An entry without a dark variant uses its light value in both schemes.
        const QColor dark = entry.contains(QLatin1String("dark")) ? readColor(entry, "dark", "darkOpacity") : light;
        m_colors.insert(it.key(), ColorAsset{light, dark});
    }
    const QJsonObject images = catalogue.value(QLatin1String("images")).toObject();
    for (auto it = images.begin(); it != images.end(); ++it) {
        const QString path = QDir(m_root).filePath(it.value().toString());
        if (QFile::exists(path))
            m_images.insert(it.key(), path);
    }
}

Bundle Bundle::locate(const QString& ownRoot)
{
    const QString nested = QDir(ownRoot).filePath(QLatin1String(kBundleName));
    if (QFile::exists(QDir(nested).filePath(QLatin1String(kCatalogue))))
        return Bundle(nested);
    return Bundle(ownRoot);
}

const Bundle& Bundle::orvelDesignSystem()
{
    static const Bundle bundle = locate(QStringLiteral(":/"));
    return bundle;
}

Bundle::ColorAsset Bundle::colorAsset(const QString& name) const
{
    const auto it = m_colors.constFind(name);
    if (it != m_colors.cend())
        return *it;
    qCWarning(lcBundle, "No colour named %s in the asset catalogue", qPrintable(name));
    return ColorAsset{QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)};
}

QString Bundle::imagePath(const QString& name) const
{
    return m_images.value(name);
}

} // namespace design
