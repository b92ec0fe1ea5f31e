#include "Text.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace ui {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setOpenExternalLinks(false);
    setPlainText(label, text);
    return label;
}

void setPlainText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setPlainToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(text.isEmpty() ? QString()
                                      : QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped()));
}

void setLabelColor(QLabel* label, const QColor& color)
{
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

namespace {

QFont scaled(const TextStyle& style, qreal scale)
{
    QFont font = style.font;
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    else
        font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale));
    return tracked(font, style.tracking * scale);
}

// Lines of the text wrapped at width (breaking inside words only when a word is too long).
QStringList wrap(const QString& text, const QFont& font, qreal width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.append(QString());
    }
    return lines;
}

} // namespace

FitLabel::Fit FitLabel::fit(const QString& raw, const TextStyle& style, qreal width)
{
    const QString text = style.uppercase ? raw.toUpper() : raw;
    const qreal minimum = std::clamp(style.minimumScaleFactor, 0.05, 1.0);
    const auto setAt = [&](qreal scale) {
        Fit fit;
        fit.scale = scale;
        fit.font = scaled(style, scale);
        fit.lineHeight = QFontMetricsF(fit.font).lineSpacing() + style.lineSpacing;
        fit.lines = wrap(text, fit.font, width);
        return fit;
    };
    const auto fits = [&](const Fit& fit) {
        if (style.lineLimit <= 0 || fit.lines.size() > style.lineLimit)
            return style.lineLimit <= 0;
        const QFontMetricsF metrics(fit.font);
        // A single word wider than the line is broken inside; that does not count as fitting.
        return std::all_of(fit.lines.begin(), fit.lines.end(), [&](const QString& line) {
                   return metrics.horizontalAdvance(line) <= width + 0.5;
               })
            && (style.lineLimit != 1 || metrics.horizontalAdvance(text) <= width + 0.5);
    };

    Fit best = setAt(1.0);
    if (fits(best))
        return best;
    // Shrink in small steps (a point at a time, by the font's size) down to the minimum.
    const qreal size = style.font.pixelSize() > 0 ? style.font.pixelSize() : style.font.pointSizeF();
    const qreal step = size > 0 ? 1.0 / size : 0.05;
    for (qreal scale = 1.0 - step; scale >= minimum - 1e-9; scale -= step) {
        best = setAt(scale);
        if (fits(best))
            return best;
    }
    best = setAt(minimum);
    if (fits(best))
        return best;
    // Cut short: keep the lines that fit and elide the rest into the last one.
    const int keep = std::max(1, style.lineLimit);
    QStringList lines = best.lines.mid(0, keep - 1);
    // The rest is the text after the kept lines, as written: a word broken over lines stays whole.
    qsizetype kept = 0;
    for (const QString& line : std::as_const(lines)) {
        const qsizetype at = text.indexOf(line, kept);
        if (at >= 0)
            kept = at + line.size();
    }
    QString rest = text.mid(kept).trimmed();
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    lines.append(QFontMetricsF(best.font).elidedText(rest, style.elide, width));
    best.lines = lines;
    best.elided = true;
    return best;
}

void FitLabel::draw(QPainter& painter, const QString& text, const TextStyle& style, const QRectF& rect)
{
    const Fit f = fit(text, style, rect.width());
    painter.save();
    painter.setFont(f.font);
    painter.setPen(style.color);
    qreal y = rect.top();
    if (style.alignment & Qt::AlignVCenter)
        y += (rect.height() - f.height()) / 2;
    else if (style.alignment & Qt::AlignBottom)
        y += rect.height() - f.height();
    const Qt::Alignment horizontal = style.alignment & Qt::AlignHorizontal_Mask;
    for (const QString& line : f.lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), f.lineHeight), int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                         line);
        y += f.lineHeight;
    }
    painter.restore();
}

FitLabel::FitLabel(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(hasHeightForWidth());
    setSizePolicy(policy);
    setAccessibleName(text);
}

void FitLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FitLabel::setTextStyle(const TextStyle& style)
{
    m_style = style;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(hasHeightForWidth());
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QSize FitLabel::sizeHint() const
{
    const Fit f = fit(m_text, m_style, QWIDGETSIZE_MAX);
    qreal width = 0;
    const QFontMetricsF metrics(f.font);
    for (const QString& line : f.lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSize(int(std::ceil(width)), int(std::ceil(f.height())));
}

QSize FitLabel::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(fit(m_text, m_style, QWIDGETSIZE_MAX).lineHeight)));
}

int FitLabel::heightForWidth(int width) const
{
    return int(std::ceil(fit(m_text, m_style, width).height()));
}

void FitLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter, m_text, m_style, QRectF(rect()));
}

QString byteCount(qint64 bytes, bool zeroAsWord)
{
    const QLocale locale;
    if (bytes <= 0)
        return zeroAsWord ? QStringLiteral("Zero KB") : QStringLiteral("0 KB");
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : locale.toString(bytes) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    while (value >= 999.5 && unit < 5) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes whole, megabytes to one decimal, larger units to two.
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        const QString mark = locale.decimalPoint();
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(mark))
            number.chop(mark.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace ui
