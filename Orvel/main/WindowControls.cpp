/*
 * Makes the window's close and minimise buttons and paints them as round dots. Each button gets a
 * style object per colour scheme, and that style's draw() blends from a grey resting dot to a
 * coloured one with a mark as the hover and press amounts rise. The controls keep no state of
 * their own: clicks go straight to the window they were given.
 */
#include "main/WindowControls.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/Shapes.h"
#include "ui/Stacks.h"

#include <QPainter>

namespace {

ui::StyledButton* windowButton(MacTheme& theme, WindowButtonStyle::Kind kind, const QString& help, const QString& identifier)
{
    auto* button = new ui::StyledButton(theme);
    // The kind is captured by value because the button keeps this factory after the function has
    // returned.
    button->setStyleFor([kind](bool dark) {
        auto style = std::make_shared<WindowButtonStyle>();
        style->kind = kind;
        style->dark = dark;
        return style;
    });
    // Never a keyboard stop: the window focuses its first stop on its own when it is activated
    // or its focused control goes, and Space would then close the window. Pointers and assistive
    // technology (the Press action) still reach them.
    button->setFocusPolicy(Qt::NoFocus);
    const QString name = L10n(help);
    ui::accessibility(button, {name, {}, identifier});
    button->setToolTip(name);
    return button;
}

} // namespace

void WindowButtonStyle::draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent&, const ui::ButtonState& state) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stronger of the two amounts counts, so a press without hover still lights the dot fully.
    const qreal lit = std::max(state.hover, state.press);
    QColor rest = dark ? MacTheme::slate() : MacTheme::silver();
    rest.setAlphaF(dark ? 0.45f : 0.7f);
    QColor colour = ui::brightness(kind == Kind::close ? MacTheme::red() : MacTheme::blue(), -0.06 * state.press);
    // Blends linearly from resting to lit, alpha included: in the dark scheme, half lit gives 0.45
    // + 0.55 * 0.5 = 0.725.
    const auto mix = [lit](qreal a, qreal b) { return float(a + (b - a) * lit); };
    const QColor fill = QColor::fromRgbF(mix(rest.redF(), colour.redF()), mix(rest.greenF(), colour.greenF()),
                                         mix(rest.blueF(), colour.blueF()), mix(rest.alphaF(), 1));
    const QRectF dot(rect.center() - QPointF(diameter / 2, diameter / 2), QSizeF(diameter, diameter));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(dot);
    if (lit > 0) {
        // The mark: a cross to close, a bar to minimise.
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(0.9 * lit)), 1.3, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = dot.center();
        // The cross reaches 0.2 of the diameter from the centre along each axis; the bar's factor
        // of 1.2 makes it 0.24, so 0.48 of the diameter in all.
        const qreal r = diameter * 0.2;
        if (kind == Kind::close) {
            painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        } else {
            painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
        }
    }
    painter.restore();
}

WindowControls::WindowControls(QWidget* window, MacTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_close(windowButton(theme, WindowButtonStyle::Kind::close, QStringLiteral("windowCloseHelp"), QStringLiteral("window.close")))
    , m_minimize(windowButton(theme, WindowButtonStyle::Kind::minimize, QStringLiteral("windowMinimizeHelp"),
                              QStringLiteral("window.minimize")))
{
    setObjectName(QStringLiteral("window.controls"));
    auto* row = ui::hstack({m_close, m_minimize}, 0);
    ui::pad(row, QMargins(4, 0, 0, 0));
    setLayout(row);
    // The target is the window passed in, which need not be the parent. close() sends a close
    // event, so the window can still refuse or just hide.
    connect(m_close, &QAbstractButton::clicked, window, &QWidget::close);
    connect(m_minimize, &QAbstractButton::clicked, window, &QWidget::showMinimized);
}
