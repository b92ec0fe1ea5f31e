#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace design {

// Size-named font tokens: (token, font name, size in points). A point here is one logical pixel,
// as on the system the sizes were chosen for, so sizes are set as pixel sizes.
#define ORVEL_CUSTOM_FONTS(X)                                                                      \
    X(oswald_14, "Oswald-Light", 14) X(oswald_15, "Oswald-Light", 15)                              \
    X(oswald_17, "Oswald-Light", 17) X(oswald_18, "Oswald-Light", 18)                              \
    X(oswald_20, "Oswald-Light", 20) X(oswald_24, "Oswald-Light", 24)                              \
    X(oswald_26, "Oswald-Light", 26) X(oswald_30, "Oswald-Light", 30)                              \
    X(oswald_60, "Oswald-Light", 60) X(oswald_regular_18, "Oswald-Regular", 18)                    \
    X(oswald_regular_32, "Oswald-Regular", 32) X(oswald_regular_64, "Oswald-Regular", 64)

// (token, size, weight or none)
#define ORVEL_SYSTEM_FONTS(X)                                                                      \
    X(system_12, 12, std::nullopt) X(system_14, 14, std::nullopt)                                  \
    X(system_40, 40, QFont::Light) X(system_48, 48, QFont::Light)

// Fonts by their role on screen: (role, construction, size, weight).
#define ORVEL_TYPOGRAPHY_CUSTOM(X)                                                                 \
    X(statusWord, "Oswald-Light", 26) X(ringNumber, "Oswald-Light", 64)                            \
    X(sheetTitle, "Oswald-Light", 26) X(connectButton, "Oswald-Light", 20)                         \
    X(sheetButton, "Oswald-Light", 18)

#define ORVEL_TYPOGRAPHY_SYSTEM(X)                                                                 \
    X(screenTitle, 17, QFont::DemiBold) X(cardTitle, 17, QFont::DemiBold)                          \
    X(cardButton, 17, QFont::DemiBold) X(sectionHeader, 15, QFont::Medium)                         \
    X(rowTitle, 17, std::nullopt) X(serverRow, 17, std::nullopt) X(rowDetail, 16, std::nullopt)    \
    X(rowSubtitle, 14, std::nullopt) X(paragraph, 15, std::nullopt)                                \
    X(textButton, 15, QFont::DemiBold) X(footnote, 13, std::nullopt)                               \
    X(smallPill, 12, QFont::Medium)

// The font tokens. Each is created once, on first read (after the application object exists),
// and the same value is returned after that.
class Font {
public:
#define ORVEL_DECLARE_FONT(name, ...) static const QFont& name();
    ORVEL_CUSTOM_FONTS(ORVEL_DECLARE_FONT)
    ORVEL_SYSTEM_FONTS(ORVEL_DECLARE_FONT)
#undef ORVEL_DECLARE_FONT

    // A face by its PostScript name ("Oswald-Light", "Oswald-Regular", "Oswald-Medium") at a
    // size. When the face is not registered the text falls back to the system's sans face at
    // the same size and weight.
    static QFont custom(const QString& name, qreal size);
    // The desktop's UI face at a size, with a weight when one is given.
    static QFont system(qreal size, std::optional<QFont::Weight> weight = std::nullopt);
};

// Fonts named by role; values of their own, not the size-named tokens.
class Typography {
public:
#define ORVEL_DECLARE_ROLE(name, ...) static const QFont& name();
    ORVEL_TYPOGRAPHY_CUSTOM(ORVEL_DECLARE_ROLE)
    ORVEL_TYPOGRAPHY_SYSTEM(ORVEL_DECLARE_ROLE)
#undef ORVEL_DECLARE_ROLE
};

// Registration of the fetched Oswald files.
class Fonts {
public:
    static inline const QString kOswaldFamily = QStringLiteral("Oswald");

    // Registers the Oswald faces the tokens draw with from the folder's files and returns the
    // faces (PostScript style names such as "Oswald-Light") now available; any other face of the
    // folder is registered when Font::custom first asks for it. A missing folder or a file the
    // font database refuses is logged ("Font Oswald-Light not registered: unknown") and skipped.
    static QStringList registerFonts(const QString& folder);
    // The same for the fetched assets' font folder.
    static QStringList registerBundledFonts();
    // Whether the folder holds the file of a face ("Oswald-Medium").
    static bool hasFaceFile(const QString& folder, const QString& face);
    // Whether the Oswald family is available to draw with.
    static bool oswaldAvailable();
};

} // namespace design
