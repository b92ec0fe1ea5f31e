#include "Fonts.h"

#include "Assets.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcFonts, "orvel.design.fonts")

namespace design {

namespace {

struct Face {
    const char* postScriptName;
    QFont::Weight weight;
};

constexpr Face kFaces[] = {
    {"Oswald-ExtraLight", QFont::ExtraLight}, {"Oswald-Light", QFont::Light},
    {"Oswald-Regular", QFont::Normal},        {"Oswald-Medium", QFont::Medium},
    {"Oswald-SemiBold", QFont::DemiBold},     {"Oswald-Bold", QFont::Bold},
};

QFont::Weight weightOfFace(const QString& name)
{
    for (const Face& face : kFaces) {
        if (name == QLatin1String(face.postScriptName))
            return face.weight;
    }
    return QFont::Normal;
}

void applySize(QFont& font, qreal size)
{
    font.setPixelSize(std::max(1, int(std::lround(size))));
}

} // namespace

QFont Font::custom(const QString& name, qreal size)
{
    QFont font;
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    const QString family = dash > 0 ? name.left(dash) : name;
    // The family first, then the UI face, so an unregistered face degrades to plain sans text.
    font.setFamilies({family, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setWeight(weightOfFace(name));
    font.setStyleHint(QFont::SansSerif);
    applySize(font, size);
    return font;
}

QFont Font::system(qreal size, std::optional<QFont::Weight> weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (weight)
        font.setWeight(*weight);
    applySize(font, size);
    return font;
}

#define ORVEL_DEFINE_CUSTOM(token, name, size)                                                     \
    const QFont& Font::token()                                                                     \
    {                                                                                              \
        static const QFont font = custom(QStringLiteral(name), size);                              \
        return font;                                                                               \
    }
#define ORVEL_DEFINE_SYSTEM(token, size, weight)                                                   \
    const QFont& Font::token()                                                                     \
    {                                                                                              \
        static const QFont font = system(size, weight);                                            \
        return font;                                                                               \
    }
#define ORVEL_DEFINE_ROLE_CUSTOM(role, name, size)                                                 \
    const QFont& Typography::role()                                                                \
    {                                                                                              \
        static const QFont font = Font::custom(QStringLiteral(name), size);                        \
        return font;                                                                               \
    }
#define ORVEL_DEFINE_ROLE_SYSTEM(role, size, weight)                                               \
    const QFont& Typography::role()                                                                \
    {                                                                                              \
        static const QFont font = Font::system(size, weight);                                      \
        return font;                                                                               \
    }
ORVEL_CUSTOM_FONTS(ORVEL_DEFINE_CUSTOM)
ORVEL_SYSTEM_FONTS(ORVEL_DEFINE_SYSTEM)
ORVEL_TYPOGRAPHY_CUSTOM(ORVEL_DEFINE_ROLE_CUSTOM)
ORVEL_TYPOGRAPHY_SYSTEM(ORVEL_DEFINE_ROLE_SYSTEM)
#undef ORVEL_DEFINE_CUSTOM
#undef ORVEL_DEFINE_SYSTEM
#undef ORVEL_DEFINE_ROLE_CUSTOM
#undef ORVEL_DEFINE_ROLE_SYSTEM

QStringList Fonts::registerFonts(const QString& folder)
{
    QStringList faces;
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("Oswald*.ttf"), QStringLiteral("Oswald*.otf")},
                                                  QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        qCWarning(lcFonts, "Font %s not registered: %s", "Oswald", "no font files found; using the system face");
        return faces;
    }
    for (const QFileInfo& file : files) {
        if (QFontDatabase::addApplicationFont(file.absoluteFilePath()) < 0)
            qCWarning(lcFonts, "Font %s not registered: %s", qPrintable(file.fileName()), "unreadable font file");
    }
    for (const QString& style : QFontDatabase::styles(kOswaldFamily))
        faces.append(kOswaldFamily + QLatin1Char('-') + QString(style).remove(QLatin1Char(' ')));
    return faces;
}

QStringList Fonts::registerBundledFonts()
{
    return registerFonts(Assets::fontsDirectory());
}

bool Fonts::oswaldAvailable()
{
    return QFontDatabase::families().contains(kOswaldFamily);
}

} // namespace design
