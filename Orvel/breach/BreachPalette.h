#pragma once

#include <QColor>

// The breach views' colours in the light or the dark scheme: the status colours of pills, chips,
// tiles and hairlines, and the text and surface colours the breach views share with the brand.
// Every colour is worked out when asked for; nothing is kept per palette.
class BreachPalette {
public:
    explicit BreachPalette(bool isDark) : m_isDark(isDark) { }

    bool isDark() const { return m_isDark; }

    QColor line() const;
    QColor safeFill() const;
    QColor safeText() const;
    QColor newFill() const;
    QColor warnFill() const;
    QColor warnText() const;
    QColor neutralFill() const;
    QColor tileFill() const;
    QColor alertText() const;
    QColor alertFill() const;
    QColor link() const;

    // The same in both schemes.
    static const QColor& alertAccent();
    static const QColor& safeAccent();

    // The brand colours every breach view draws its texts and surfaces in.
    QColor title() const;
    QColor body() const;
    QColor secondary() const;
    QColor surface() const;
    QColor sheetBackground() const;

    bool operator==(const BreachPalette&) const = default;

private:
    bool m_isDark;
};
