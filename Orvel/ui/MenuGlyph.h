#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class MacTheme;
class QLabel;

namespace ui {

// The two text colours of the menu's rows: frost or ink for titles and values, slate or gray for
// what stands beside them.
QColor menuPrimaryText(bool dark);
QColor menuSecondaryText(bool dark);

// A plain-text label that keeps its colour role (primary or secondary) in the theme's scheme.
enum class MenuTextRole { primary, secondary };
QLabel* menuLabel(MacTheme& theme, const QString& text, const QFont& font, MenuTextRole role);

// A small trailing glyph of a menu row: an 11-point semibold symbol (in a 12-point box; a larger
// fixed size draws it larger) in the secondary colour (or the given one), optionally turned half round about its centre. A glyph that points the way of
// reading (a forward chevron, say) is mirrored in right-to-left layouts.
class MenuGlyph final : public QWidget {
    Q_OBJECT
public:
    MenuGlyph(MacTheme& theme, const QString& symbol, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setTurned(bool turned);
    bool isTurned() const { return m_turned; }
    // Drawn mirrored while the layout runs right to left.
    void setMirroredInRightToLeft(bool mirrored);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MacTheme> m_theme;
    QString m_symbol;
    std::optional<QColor> m_color;
    bool m_turned = false;
    bool m_mirrors = false;
};

} // namespace ui
