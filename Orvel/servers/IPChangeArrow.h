#pragma once

#include <Ticker.h>

#include <QDateTime>
#include <QWidget>

class MacTheme;
class QPainter;

// The circular arrow of the address-change control. Its angle is a function of the wall clock
// (one clockwise turn per second), so a redrawn or recreated arrow goes on without a jump. Under
// reduce motion it turns in 45-degree steps, redrawn at most four times a second. Hidden from
// assistive technology: the control around it carries the name.
class IPChangeArrow final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        bool spinning = false;
        bool highlighted = false;
        bool dark = false;
        bool reduceMotion = false;
    };
    static constexpr int kReducedFps = 4;
    static constexpr qreal kSymbolSize = 14;

    // Degrees turned at a moment (seconds since the epoch); 0 while not spinning.
    static qreal angle(const Inputs& inputs, double seconds);
    static QColor color(const Inputs& inputs);
    static void draw(QPainter& painter, const QRectF& rect, const Inputs& inputs, double seconds);

    IPChangeArrow(MacTheme& theme, QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    void setHighlighted(bool highlighted);
    const Inputs& inputs() const { return m_inputs; }
    bool isTicking() const { return m_smooth.isTicking() || m_steps.isTicking(); }
    // Milliseconds between redraws while turning; 0 while still.
    int frameIntervalMs() const
    {
        return m_smooth.isTicking() ? m_smooth.intervalMs() : m_steps.isTicking() ? m_steps.intervalMs() : 0;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTickers();

    MacTheme& m_theme;
    Inputs m_inputs;
    design::Ticker m_smooth;
    design::Ticker m_steps;
};
