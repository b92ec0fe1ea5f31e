/*
 * Draws a circular arrow whose angle comes from the wall clock, with two tickers to repaint it.
 * setSpinning and the desktop's reduce-motion signal lead to updateTickers, which runs the smooth
 * ticker, the stepped one or neither. A tick merely asks for a repaint and paintEvent reads the
 * clock, so a late tick does not slow the turn.
 */
#include "servers/IPChangeArrow.h"

#include "MacTheme.h"
#include "ui/Environment.h"
#include "ui/Symbols.h"

#include <DesktopSettings.h>

#include "platform/Clock.h"

#include <QPainter>

#include <cmath>

// The fraction of the second sets the angle: at 12.3 s it is 0.3, which gives 108 degrees
// smoothly, or floor(2.4) = 2 steps, 90 degrees, under reduce motion.
qreal IPChangeArrow::angle(const Inputs& inputs, double seconds)
{
    if (!inputs.spinning)
        return 0;
    const double f = seconds - std::floor(seconds);
    if (inputs.reduceMotion)
        return std::floor(f * 8) * 45;
    return f * 360;
}

QColor IPChangeArrow::color(const Inputs& inputs)
{
    if (inputs.highlighted)
        return inputs.dark ? QColor(238, 242, 255) : QColor(32, 43, 81);
    return inputs.dark ? QColor(169, 179, 211) : QColor(95, 95, 105);
}

void IPChangeArrow::draw(QPainter& painter, const QRectF& rect, const Inputs& inputs, double seconds)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin at the centre, rotate turns the glyph about its own middle.
    painter.translate(rect.center());
    painter.rotate(angle(inputs, seconds));
    const QRectF glyph(-kSymbolSize / 2, -kSymbolSize / 2, kSymbolSize, kSymbolSize);
    ui::Symbols::shared().draw(painter, QStringLiteral("arrow.clockwise"), glyph, color(inputs));
    painter.restore();
}

IPChangeArrow::IPChangeArrow(MacTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_smooth(this, {})
    , m_steps(this, {}, kReducedFps)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_smooth, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    connect(&m_steps, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    connect(&design::DesktopSettings::shared(), &design::DesktopSettings::reduceMotionChanged, this,
            &IPChangeArrow::updateTickers);
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
    updateTickers();
}

void IPChangeArrow::setSpinning(bool spinning)
{
    if (m_inputs.spinning == spinning)
        return;
    m_inputs.spinning = spinning;
    updateTickers();
}

void IPChangeArrow::setHighlighted(bool highlighted)
{
    if (m_inputs.highlighted == highlighted)
        return;
    m_inputs.highlighted = highlighted;
    update();
}

void IPChangeArrow::updateTickers()
{
    m_inputs.reduceMotion = design::DesktopSettings::shared().reduceMotion();
    const bool turning = m_inputs.spinning && !ui::Environment::isSnapshotting(this);
    // The two conditions exclude each other, so both tickers cannot run together.
    m_smooth.setActive(turning && !m_inputs.reduceMotion);
    m_steps.setActive(turning && m_inputs.reduceMotion);
    update();
}

void IPChangeArrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Inputs inputs = m_inputs;
    // The scheme goes into a copy at paint time; m_inputs does not track it.
    inputs.dark = m_theme.isDark();
    const double seconds = platform::Clock::shared().now().toMSecsSinceEpoch() / 1000.0;
    draw(painter, QRectF(rect()), inputs, seconds);
}
