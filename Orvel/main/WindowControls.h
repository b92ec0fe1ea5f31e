#pragma once

#include "ui/StyledButton.h"

#include <QWidget>

class MacTheme;

// The look of a title-bar button: a small dot in a larger square that takes the clicks. At rest
// it is a quiet grey; hovered or pressed it takes its colour (red to close, blue to minimise) and
// shows its mark. It never takes the keyboard focus.
struct WindowButtonStyle final : ui::ButtonStyle {
    enum class Kind { close, minimize };
    Kind kind = Kind::close;
    bool dark = false;

    static constexpr qreal side = 20;
    static constexpr qreal diameter = 12;

    QSizeF size(const ui::ButtonContent&) const override { return {side, side}; }
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override;
    ui::Motion hoverMotion() const override { return {150, ui::Curve::easeOut()}; }
};

// The title-bar buttons of a window drawn without the system's title bar: close and minimise,
// for the window's top-left corner. Neither is a keyboard stop, so Space and Return always reach
// the page's controls.
class WindowControls final : public QWidget {
    Q_OBJECT
public:
    WindowControls(QWidget* window, MacTheme& theme, QWidget* parent = nullptr);

    ui::StyledButton* closeButton() const { return m_close; }
    ui::StyledButton* minimizeButton() const { return m_minimize; }

private:
    ui::StyledButton* m_close;
    ui::StyledButton* m_minimize;
};
