#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class MacTheme;
class QLabel;

namespace ui {

// The symbol tile of a menu row: the symbol (or its fallback when the symbol set lacks it) at
// 14 points in the glyph colour, on a 30-point blue-washed rounded tile. It says nothing to
// assistive technology: the row's title speaks for the row.
class MenuIcon : public QWidget {
    Q_OBJECT
public:
    MenuIcon(MacTheme& theme, const QString& symbol, const QString& fallback, const QColor& glyph, QWidget* parent = nullptr);

    // The symbol drawn: symbol, or fallback when given and symbol is missing.
    static QString chosenSymbol(const QString& symbol, const QString& fallback);
    static void draw(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& glyph, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MacTheme> m_theme;
    QString m_symbol;
    QColor m_glyph;
};

// A menu row: symbol tile, title with an optional subtitle under it, and a trailing view (a
// switch, a chevron, a value, a picker or nothing) at the far end. At least 52 points tall;
// half opacity while disabled. Titles are plain text.
class MenuRow : public QWidget {
    Q_OBJECT
public:
    MenuRow(MacTheme& theme, const QString& symbol, const QString& fallback, const QString& title, const QString& subtitle,
            std::optional<QColor> glyphTint, QWidget* trailing, QWidget* parent = nullptr);

    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* trailing() const { return m_trailing; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyScheme();

    QPointer<MacTheme> m_theme;
    QLabel* m_title;
    QLabel* m_subtitle = nullptr;
    QWidget* m_trailing;
};

// Draws the widget (and everything in it) at half opacity while it is disabled, at full opacity
// otherwise; rows call it when their enabled state changes.
void dimWhileDisabled(QWidget* widget);

// The hairline between the rows of a card, starting inset points from the leading edge (58
// under the titles of rows with a symbol tile).
class MenuDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowInset = 58;

    MenuDivider(MacTheme& theme, int inset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MacTheme> m_theme;
    int m_inset;
};

} // namespace ui
