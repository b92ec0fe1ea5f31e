#include "StyledButton.h"

#include "ButtonAccessible.h"
#include "Environment.h"
#include "MacTheme.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

QPainterPath ButtonStyle::hitShape(const QRectF& rect) const
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

QColor primaryLabel(bool dark, qreal opacity)
{
    // Nearly black on light surfaces, nearly white on dark ones.
    QColor color = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    color.setAlphaF(float(0.85 * opacity));
    return color;
}

void drawFocusRing(QPainter& painter, const QPainterPath& shape, bool dark)
{
    // The ring lies inside the shape, so a button keeps its size: a band of the focus colour
    // along the edge, under it a thin line of the surface's opposite to part it from any fill.
    const QColor ring = dark ? MacTheme::periwinkle() : MacTheme::skyBlue();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(dark ? QColor(11, 16, 48, 160) : QColor(255, 255, 255, 200), 6));
    painter.drawPath(shape);
    painter.setPen(QPen(ring, 4));
    painter.drawPath(shape);
    painter.restore();
}

void drawButton(QPainter& painter, const ButtonStyle& style, const QRectF& rect, const ButtonContent& content,
                const ButtonState& state)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    style.draw(painter, rect, content, state);
    painter.restore();
    if (state.focused)
        drawFocusRing(painter, style.focusShape(rect), state.dark);
}

StyledButton::StyledButton(MacTheme& theme, QWidget* parent)
    : QAbstractButton(parent), m_theme(&theme), m_frames([this] { update(); })
{
    ButtonAccessible::install();
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (Tween* tween : {&m_hover, &m_press, &m_on})
        connect(tween, &Tween::valueChanged, this, [this] {
            if (isVisible())
                m_frames.request();
        });
    // A press from the pointer or a key, or an animated click: each goes through these.
    connect(this, &QAbstractButton::pressed, this, [this] { moveTo(m_press, 1, &ButtonStyle::pressMotion); });
    connect(this, &QAbstractButton::released, this, [this] { moveTo(m_press, 0, &ButtonStyle::pressMotion); });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) { moveTo(m_on, on ? 1 : 0, &ButtonStyle::checkMotion); });
    connect(&theme, &MacTheme::schemeChanged, this, &StyledButton::restyle);
}

void StyledButton::setStyleFor(StyleFor styleFor)
{
    m_styleFor = std::move(styleFor);
    m_style[0].reset();
    m_style[1].reset();
    restyle();
}

const ButtonStyle& StyledButton::buttonStyle() const
{
    const bool dark = isDark();
    if (!m_style[dark])
        m_style[dark] = m_styleFor(dark);
    return *m_style[dark];
}

bool StyledButton::isDark() const
{
    return m_theme && m_theme->isDark();
}

void StyledButton::setTextFit(qreal minimumScaleFactor, qreal horizontalPadding)
{
    m_minimumScaleFactor = minimumScaleFactor;
    m_horizontalPadding = horizontalPadding;
    restyle();
}

void StyledButton::setUppercase(bool uppercase)
{
    m_uppercase = uppercase;
    restyle();
}

ButtonContent StyledButton::content() const
{
    ButtonContent content(text(), font());
    content.minimumScaleFactor = m_minimumScaleFactor;
    content.horizontalPadding = m_horizontalPadding;
    content.uppercase = m_uppercase;
    return content;
}

ButtonState StyledButton::state() const
{
    ButtonState state;
    const bool enabled = isEnabled();
    const QString shot = m_styleFor ? buttonStyle().shotName() : QString();
    const bool shotHover = !shot.isEmpty() && shot == Environment::hoveredRowForShot(this);
    state.hover = enabled ? std::max(m_hover.value().toReal(), shotHover ? 1.0 : 0.0) : 0.0;
    state.press = m_press.value().toReal();
    state.on = m_on.value().toReal();
    state.enabled = enabled;
    state.focused = hasFocus();
    state.dark = isDark();
    return state;
}

QSize StyledButton::sizeHint() const
{
    if (!m_styleFor)
        return QAbstractButton::sizeHint();
    return buttonStyle().size(content()).toSize();
}

void StyledButton::paintEvent(QPaintEvent*)
{
    if (!m_styleFor)
        return;
    QPainter painter(this);
    drawButton(painter, buttonStyle(), QRectF(rect()), content(), state());
}

bool StyledButton::hitButton(const QPoint& pos) const
{
    return m_styleFor && buttonStyle().hitShape(QRectF(rect())).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void StyledButton::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void StyledButton::enterEvent(QEnterEvent* event)
{
    setHovering(hitButton(event->position().toPoint()));
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void StyledButton::mouseMoveEvent(QMouseEvent* event)
{
    setHovering(hitButton(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
}

void StyledButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        restyle();
    QAbstractButton::changeEvent(event);
}

void StyledButton::focusInEvent(QFocusEvent* event)
{
    update();
    QAbstractButton::focusInEvent(event);
}

void StyledButton::focusOutEvent(QFocusEvent* event)
{
    update();
    QAbstractButton::focusOutEvent(event);
}

void StyledButton::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    moveTo(m_hover, hovering ? 1 : 0, &ButtonStyle::hoverMotion);
}

void StyledButton::moveTo(Tween& tween, qreal target, Motion (ButtonStyle::*motionOf)() const)
{
    // Without a style yet there is nothing to ease: the state is taken at once.
    if (m_styleFor && isVisible()) {
        const Motion motion = (buttonStyle().*motionOf)();
        tween.animateTo(target, motion.durationMs, motion.curve);
    } else {
        tween.setValue(target);
    }
    update();
}

void StyledButton::restyle()
{
    updateGeometry();
    update();
}

} // namespace ui
