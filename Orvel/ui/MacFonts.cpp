#include "MacFonts.h"

#include <Assets.h>
#include <Fonts.h>

#include <QLoggingCategory>

#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcFonts, "com.quenlo.orvel.Fonts")

bool g_registered = false;

} // namespace

void MacFonts::registerFonts()
{
    registerFonts(design::Assets::fontsDirectory());
}

void MacFonts::registerFonts(const QString& folder)
{
    if (std::exchange(g_registered, true))
        return;
    for (const char* face : kFaces) {
        if (!design::Fonts::hasFaceFile(folder, QLatin1String(face)))
            qCCritical(lcFonts, "Font file missing from bundle: %s.ttf", face);
    }
    // Registering parses a whole font file: only the faces the first frame needs are registered
    // now, the rest when first drawn.
    design::Fonts::registerFonts(folder);
}

#define ORVEL_DEFINE_MAC_SYSTEM(token, size, weight)                                               \
    const QFont& MacFonts::token()                                                                 \
    {                                                                                              \
        static const QFont font = design::Font::system(size, weight);                              \
        return font;                                                                               \
    }
#define ORVEL_DEFINE_MAC_DISPLAY(token, face, size)                                                \
    const QFont& MacFonts::token()                                                                 \
    {                                                                                              \
        static const QFont font = design::Font::custom(QStringLiteral(face), size);                \
        return font;                                                                               \
    }
ORVEL_MAC_SYSTEM_FONTS(ORVEL_DEFINE_MAC_SYSTEM)
ORVEL_MAC_DISPLAY_FONTS(ORVEL_DEFINE_MAC_DISPLAY)
#undef ORVEL_DEFINE_MAC_SYSTEM
#undef ORVEL_DEFINE_MAC_DISPLAY
