#include "Fonts.h"

#include "Assets.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>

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

// The faces the tokens draw with are registered at start-up; each file costs a parse of the whole
// font, so the other faces are registered when first asked for.
constexpr const char* kStartupFaces[] = {"Oswald-Light", "Oswald-Regular"};

struct Registered {
    QString folder; // where the other faces are found; empty when every file is registered already
    QSet<QString> faces;
};

Registered& registered()
{
    static Registered instance;
    return instance;
}

QFileInfoList oswaldFiles(const QString& folder)
{
    return QDir(folder).entryInfoList({QStringLiteral("Oswald*.ttf"), QStringLiteral("Oswald*.otf")}, QDir::Files, QDir::Name);
}

// The file of a face by the fetched files' naming: "Oswald-Medium" is "Oswald_500Medium.ttf".
std::optional<QFileInfo> fileOfFace(const QFileInfoList& files, const QString& face)
{
    const QString style = face.mid(face.indexOf(QLatin1Char('-')) + 1);
    const QRegularExpression pattern(QStringLiteral("^Oswald[-_]?\\d*%1\\.(ttf|otf)$").arg(QRegularExpression::escape(style)));
    for (const QFileInfo& file : files) {
        if (pattern.match(file.fileName()).hasMatch())
            return file;
    }
    return std::nullopt;
}

// The font database gives no reason for a refusal.
void addFontFile(const QFileInfo& file, const QString& face)
{
    if (QFontDatabase::addApplicationFont(file.absoluteFilePath()) < 0)
        qCWarning(lcFonts, "Font %s not registered: %s", qPrintable(face), "unknown");
}

void registerFaceOnFirstUse(const QString& face)
{
    Registered& r = registered();
    if (r.folder.isEmpty() || r.faces.contains(face) || !std::any_of(std::begin(kFaces), std::end(kFaces), [&](const Face& known) {
            return face == QLatin1String(known.postScriptName);
        }))
        return;
    r.faces.insert(face);
    if (const auto file = fileOfFace(oswaldFiles(r.folder), face))
        addFontFile(*file, face);
}

} // namespace

QFont Font::custom(const QString& name, qreal size)
{
    registerFaceOnFirstUse(name);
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
    const QFileInfoList files = oswaldFiles(folder);
    if (files.isEmpty()) {
        qCWarning(lcFonts, "Font %s not registered: %s", "Oswald", "no font files found; using the system face");
        return faces;
    }
    Registered& r = registered();
    r.folder = folder;
    QList<std::pair<QFileInfo, QString>> startup;
    for (const char* face : kStartupFaces) {
        if (const auto file = fileOfFace(files, QLatin1String(face))) {
            startup.append({*file, QLatin1String(face)});
            r.faces.insert(QLatin1String(face));
        }
    }
    if (startup.size() != qsizetype(std::size(kStartupFaces))) {
        // Files named otherwise cannot be told apart by name: all of them, at once.
        startup.clear();
        for (const QFileInfo& file : files)
            startup.append({file, file.completeBaseName()});
        r.folder.clear();
    }
    for (const auto& [file, face] : startup)
        addFontFile(file, face);
    for (const QString& style : QFontDatabase::styles(kOswaldFamily))
        faces.append(kOswaldFamily + QLatin1Char('-') + QString(style).remove(QLatin1Char(' ')));
    return faces;
}

bool Fonts::hasFaceFile(const QString& folder, const QString& face)
{
    return fileOfFace(oswaldFiles(folder), face).has_value();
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
