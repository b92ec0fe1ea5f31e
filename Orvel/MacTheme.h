#pragma once

#include <ColorSchemeManager.h>
#include <OrvelColorScheme.h>

#include <QColor>
#include <QObject>

#include <functional>
#include <memory>

// The app's fixed palette: (name, red, green, blue), sRGB, opaque.
#define ORVEL_THEME_PALETTE(X)                                                                     \
    X(red, 223, 84, 97) X(green, 83, 201, 144) X(blue, 60, 141, 188) X(snow, 248, 252, 255)        \
    X(ink, 35, 35, 35) X(gray, 95, 95, 95) X(cloud, 244, 244, 246) X(charcoal, 51, 51, 51)         \
    X(silver, 163, 163, 163) X(skyBlue, 107, 158, 252) X(mint, 169, 238, 192)                      \
    X(lightGray, 224, 224, 224) X(rose, 229, 155, 155) X(paper, 242, 242, 242)                     \
    X(ash, 178, 178, 178) X(mist, 242, 242, 247) X(navy, 32, 43, 81) X(deepNavy, 11, 16, 48)       \
    X(midnight, 26, 35, 80) X(indigo, 46, 58, 110) X(frost, 238, 242, 255) X(slate, 169, 179, 211) \
    X(haze, 220, 226, 239) X(jade, 127, 216, 174) X(periwinkle, 149, 185, 253)

// The one theme of the app: which scheme every view draws in. It follows its colour-scheme
// manager (a user toggle, or a system change while no override is set) and relays the desktop's
// appearance changes to the manager. When the scheme changes, every open window is redrawn.
class MacTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(design::OrvelColorScheme scheme READ scheme NOTIFY schemeChanged)
public:
    explicit MacTheme(std::unique_ptr<design::ColorSchemeManagerProtocol> manager, QObject* parent = nullptr);

    design::OrvelColorScheme scheme() const { return m_scheme; }
    bool isDark() const { return m_scheme == design::OrvelColorScheme::dark; }
    // The commands flip the scheme through the manager; the theme itself never toggles.
    design::ColorSchemeManagerProtocol& manager() const { return *m_manager; }

    // Runs apply with the scheme now and after every change, for as long as context lives:
    // for views that keep scheme-dependent state (palettes, cached pictures).
    void follow(QObject* context, std::function<void(design::OrvelColorScheme)> apply);

#define ORVEL_DECLARE_THEME_COLOR(name, r, g, b) static QColor name() { return QColor(r, g, b); }
    ORVEL_THEME_PALETTE(ORVEL_DECLARE_THEME_COLOR)
#undef ORVEL_DECLARE_THEME_COLOR

Q_SIGNALS:
    void schemeChanged(design::OrvelColorScheme scheme);

private:
    void setScheme(design::OrvelColorScheme scheme);

    std::unique_ptr<design::ColorSchemeManagerProtocol> m_manager;
    design::OrvelColorScheme m_scheme;
};
