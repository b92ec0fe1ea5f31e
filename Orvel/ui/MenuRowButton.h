#pragma once

#include "StyledButton.h"

namespace ui {

class MenuRow;

// The shade of a tappable menu row: the label colour at 0.05 while highlighted (under the
// pointer, or named by the environment's hoveredRowForShot) and 0.08 while pressed; only while
// enabled, never animated.
struct MenuRowButtonStyle final : ButtonStyle {
    QString shot; // the row's shot name; empty for none

    static constexpr qreal hoverOpacity = 0.05;
    static constexpr qreal pressOpacity = 0.08;

    // RowHighlight: the shade behind the row's content.
    static void drawHighlight(QPainter& painter, const QRectF& rect, const ButtonState& state);

    QSizeF size(const ButtonContent&) const override { return {}; }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override;
    QString shotName() const override { return shot; }
};

// A menu row that is a button: the whole row takes presses and shows the row shade; its
// accessible name is the row's title.
class MenuRowButton : public StyledButton {
    Q_OBJECT
public:
    MenuRowButton(MacTheme& theme, MenuRow* row, const QString& shotName = {}, QWidget* parent = nullptr);
    MenuRow* row() const { return m_row; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    MenuRow* m_row;
};

} // namespace ui
