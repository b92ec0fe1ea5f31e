#pragma once

#include "FrameGate.h"
#include "Tween.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFont>
#include <QPainterPath>
#include <QPointer>

#include <functional>
#include <memory>

class MacTheme;

namespace ui {

// How a change of a button's hover, press or on state is animated; no duration switches at once.
struct Motion {
    int durationMs = 0;
    QEasingCurve curve = Curve::easeOut();
};

// What a style draws besides its own values: the eased states (0 to 1) and the flags.
struct ButtonState {
    qreal hover = 0; // under the pointer; always 0 while disabled
    qreal press = 0; // held down
    qreal on = 0;    // checked, for switches
    bool enabled = true;
    bool focused = false; // has keyboard focus
    bool dark = false;    // the theme's scheme
};

// The label a button carries: its text in the caller's font, fitted on one line.
struct ButtonContent {
    ButtonContent() = default;
    ButtonContent(const QString& text, const QFont& font = QFont()) : text(text), font(font) { }

    QString text;
    QFont font;
    qreal minimumScaleFactor = 1.0; // shrink down to this before eliding
    qreal horizontalPadding = 0;    // room kept free on both sides of the text
    bool uppercase = false;
};

// The look of a button: a pure drawing of its content and state, its size and its hit shape.
class ButtonStyle {
public:
    virtual ~ButtonStyle() = default;

    virtual QSizeF size(const ButtonContent& content) const = 0;
    virtual void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const = 0;
    // Where presses and hovering count; the whole rect unless the style says otherwise.
    virtual QPainterPath hitShape(const QRectF& rect) const;
    // The outline the keyboard focus ring follows (drawn just inside it).
    virtual QPainterPath focusShape(const QRectF& rect) const { return hitShape(rect); }
    virtual Motion hoverMotion() const { return {}; }
    virtual Motion pressMotion() const { return {}; }
    virtual Motion checkMotion() const { return {}; }
    // The name under which a still picture may draw this button hovered (see Environment).
    virtual QString shotName() const { return {}; }
};

// The scheme's primary label colour at an opacity: the shade that hover and press looks lay over
// a control.
QColor primaryLabel(bool dark, qreal opacity = 1.0);

// A pressed plain button dims its label to this opacity.
constexpr qreal kPlainPressedOpacity = 0.6;

// Draws a button: the style, then the focus ring while it has keyboard focus.
void drawButton(QPainter& painter, const ButtonStyle& style, const QRectF& rect, const ButtonContent& content,
                const ButtonState& state);
// The keyboard focus ring: a 2-point line just inside the shape's edge.
void drawFocusRing(QPainter& painter, const QPainterPath& shape, bool dark);

// A button drawn by a ButtonStyle, in the theme's scheme, with eased hover, press and on states.
// It takes focus from the keyboard only (Tab), and answers Space and Return while focused. Its
// accessible role is a push button, or a check box carrying its checked state when checkable.
// Animation frames are drawn at most 30 times a second and only while the button is visible;
// a hidden button takes its new states at once.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    // The style for a scheme (dark or not), so a themed look follows the theme's changes.
    using StyleFor = std::function<std::shared_ptr<const ButtonStyle>(bool dark)>;

    explicit StyledButton(MacTheme& theme, QWidget* parent = nullptr);

    template <typename Style>
    void setButtonStyle(Style style)
    {
        auto shared = std::make_shared<const Style>(std::move(style));
        setStyleFor([shared](bool) { return shared; });
    }
    void setStyleFor(StyleFor styleFor);
    // The style in the theme's scheme; only once a style is set.
    const ButtonStyle& buttonStyle() const;

    // One line of text shrinking to the factor before it is cut short, with room on both sides.
    void setTextFit(qreal minimumScaleFactor, qreal horizontalPadding);
    // Shows the text upper-cased; the accessible name keeps it as written.
    void setUppercase(bool uppercase);
    ButtonContent content() const;
    ButtonState state() const;
    bool isDark() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovering(bool hovering);
    void moveTo(Tween& tween, qreal target, Motion (ButtonStyle::*motionOf)() const);
    void restyle();

    QPointer<MacTheme> m_theme;
    StyleFor m_styleFor;
    mutable std::shared_ptr<const ButtonStyle> m_style[2];
    qreal m_minimumScaleFactor = 1.0;
    qreal m_horizontalPadding = 0;
    bool m_uppercase = false;
    bool m_hovering = false;
    Tween m_hover {0.0};
    Tween m_press {0.0};
    Tween m_on {0.0};
    FrameGate m_frames;
};

} // namespace ui
