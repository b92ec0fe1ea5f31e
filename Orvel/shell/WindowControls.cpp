#include "shell/WindowControls.h"

#include "MacTheme.h"
#include "shell/L10n.h"
#include "ui/Shapes.h"
#include "ui/Stacks.h"

#include <QFocusEvent>
#include <QPainter>

namespace {

constexpr int kHitSide = 20; // around each dot, so the small target is easy to hit

} // namespace

WindowControls::Button::Button(Kind kind, MacTheme& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_theme(theme)
{
    const QString name = L10n(kind == Kind::close ? QStringLiteral("windowCloseHelp") : QStringLiteral("windowMinimizeHelp"));
    setAccessibleName(name);
    setToolTip(name);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
}

QSize WindowControls::Button::sizeHint() const
{
    return QSize(kHitSide, kHitSide);
}

void WindowControls::Button::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_theme.isDark();
    const bool lit = underMouse() || showsFocus() || isDown();
    const QRectF dot(QPointF((width() - kDiameter) / 2.0, (height() - kDiameter) / 2.0), QSizeF(kDiameter, kDiameter));

    QColor fill = m_kind == Kind::close ? MacTheme::red() : MacTheme::blue();
    if (!lit) {
        fill = dark ? MacTheme::slate() : MacTheme::silver();
        fill.setAlphaF(dark ? 0.45f : 0.7f);
    } else if (isDown()) {
        fill = ui::brightness(fill, -0.06);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(dot);
    if (showsFocus())
        ui::strokeInside(painter, ui::Shape::ellipse(dot.adjusted(-2.5, -2.5, 2.5, 2.5)), QPen(MacTheme::skyBlue(), 1.5));
    if (!lit)
        return;
    // The mark: a cross to close, a bar to minimise.
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1.3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = dot.center();
    const qreal r = kDiameter * 0.2;
    if (m_kind == Kind::close) {
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    } else {
        painter.drawLine(c + QPointF(-r * 1.2, 0), c + QPointF(r * 1.2, 0));
    }
}

void WindowControls::Button::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

WindowControls::WindowControls(QWidget* window, MacTheme& theme, QWidget* parent)
    : QWidget(parent)
    , m_close(new Button(Button::Kind::close, theme))
    , m_minimize(new Button(Button::Kind::minimize, theme))
{
    setObjectName(QStringLiteral("window.controls"));
    m_close->setObjectName(QStringLiteral("window.close"));
    m_minimize->setObjectName(QStringLiteral("window.minimize"));
    auto* row = ui::hstack({m_close, m_minimize}, 0);
    ui::pad(row, QMargins(4, 0, 0, 0));
    setLayout(row);
    connect(m_close, &QAbstractButton::clicked, window, &QWidget::close);
    connect(m_minimize, &QAbstractButton::clicked, window, &QWidget::showMinimized);
}
