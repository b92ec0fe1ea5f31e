#pragma once

#include <QColor>

// How a story scene draws: the dark or the light variant, and whether it paints its own glow
// background (false inside the player, which paints one behind the whole screen).
struct StoryTheme {
    bool isDark = true;
    bool drawsBackground = true;

    friend bool operator==(const StoryTheme&, const StoryTheme&) = default;
};

// The fixed colours of the stories, the same in both schemes.
struct StoryColors {
    StoryColors() = delete;
    static QColor night() { return QColor(11, 16, 48); }
    static QColor indigo() { return QColor(36, 49, 102); }
    static QColor blue() { return QColor(58, 85, 168); }
    static QColor periwinkle() { return QColor(95, 127, 198); }
    static QColor slate() { return QColor(58, 67, 102); }
    static QColor rose() { return QColor(255, 180, 188); }
    static QColor crimson() { return QColor(158, 53, 66); }
};
