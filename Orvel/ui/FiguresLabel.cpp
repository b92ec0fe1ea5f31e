#include "FiguresLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace ui {

FiguresLabel::FiguresLabel(const QString& text, const QFont& font, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
}

bool FiguresLabel::hasTabularDigits(const QFontMetricsF& metrics)
{
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero)
            return false;
    }
    return true;
}

double FiguresLabel::digitCell(const QFontMetricsF& metrics)
{
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

double FiguresLabel::width(const QFontMetricsF& metrics, const QString& text)
{
    if (hasTabularDigits(metrics))
        return metrics.horizontalAdvance(text);
    const double cell = digitCell(metrics);
    double width = 0;
    for (const QChar c : text)
        width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return width;
}

void FiguresLabel::draw(QPainter& painter, const QString& text, QPointF baselineStart)
{
    const QFontMetricsF metrics(painter.font());
    if (hasTabularDigits(metrics)) {
        painter.drawText(baselineStart, text);
        return;
    }
    const double cell = digitCell(metrics);
    double x = baselineStart.x();
    for (const QChar c : text) {
        const double advance = metrics.horizontalAdvance(c);
        const double room = c.isDigit() ? cell : advance;
        painter.drawText(QPointF(x + (room - advance) / 2, baselineStart.y()), QString(c));
        x += room;
    }
}

QSize FiguresLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    return {int(std::ceil(width(metrics, text()))) + margins.left() + margins.right(),
            int(std::ceil(metrics.height())) + margins.top() + margins.bottom()};
}

QSize FiguresLabel::minimumSizeHint() const
{
    return sizeHint();
}

void FiguresLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetricsF metrics(font());
    const QRectF box = contentsRect();
    const double lineWidth = width(metrics, text());
    const QRectF line = QStyle::alignedRect(layoutDirection(), alignment(), QSizeF(lineWidth, metrics.height()).toSize(),
                                            box.toRect());
    draw(painter, text(), QPointF(line.left(), line.top() + metrics.ascent()));
}

} // namespace ui
