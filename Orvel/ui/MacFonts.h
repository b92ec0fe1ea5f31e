#pragma once

#include <QFont>
#include <QString>

// The application's font tokens: (token, size, weight or none) of the desktop's UI face.
#define ORVEL_MAC_SYSTEM_FONTS(X)                                                                  \
    X(caption, 11, std::nullopt) X(smallNote, 11, std::nullopt) X(detail, 12, std::nullopt)        \
    X(body, 13, std::nullopt) X(rowText, 13, std::nullopt) X(text, 13, std::nullopt)               \
    X(cardTitle, 13, QFont::Medium) X(strong, 13, QFont::DemiBold) X(rowTitle, 14, std::nullopt)   \
    X(title, 14, QFont::DemiBold) X(headline, 15, QFont::DemiBold) X(light, 15, QFont::Light)

// (token, face, size) of the display face.
#define ORVEL_MAC_DISPLAY_FONTS(X) X(display, "Oswald-Light", 22) X(displayLarge, "Oswald-Light", 54)

// The application's fonts: the registration of the display face's files at start-up and the
// fixed tokens the screens set their texts in. Sizes are in points, one logical pixel each.
class MacFonts {
public:
    MacFonts() = delete;

    // The display faces, in the order they are looked for.
    static constexpr const char* kFaces[] = {"Oswald-Light", "Oswald-Regular", "Oswald-Medium"};

    // Runs once per process (later calls do nothing): looks for each face's file in the fetched
    // font folder, logs the missing ones, and registers the faces the first frame draws with; the
    // others are registered when first drawn. Failures are only logged.
    static void registerFonts();
    // The same from a given folder (tests); shares the once-only flag.
    static void registerFonts(const QString& folder);

#define ORVEL_DECLARE_MAC_FONT(name, ...) static const QFont& name();
    ORVEL_MAC_SYSTEM_FONTS(ORVEL_DECLARE_MAC_FONT)
    ORVEL_MAC_DISPLAY_FONTS(ORVEL_DECLARE_MAC_FONT)
#undef ORVEL_DECLARE_MAC_FONT

    // The weight of the server list's search field, not a font.
    static constexpr QFont::Weight lightWeight = QFont::Light;
};
