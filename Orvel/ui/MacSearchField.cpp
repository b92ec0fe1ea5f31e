#include "MacSearchField.h"

#include "Environment.h"
#include "SnapshotTextField.h"

#include <Fonts.h>

#include <QPainter>

#include <cmath>

namespace ui {

MacSearchField::MacSearchField(qreal fontSize, const QColor& textColor, bool dark, QFont::Weight weight, QWidget* parent)
    : QLineEdit(parent), m_textColor(textColor), m_dark(dark)
{
    setFrame(false);
    setClearButtonEnabled(false);
    setPlaceholderText(QString());
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(design::Font::system(fontSize, weight));
    applyColors();
}

void MacSearchField::setBoundText(const QString& text)
{
    if (text != this->text())
        setText(text);
}

void MacSearchField::setTextColor(const QColor& color)
{
    m_textColor = color;
    applyColors();
}

void MacSearchField::setDark(bool dark)
{
    m_dark = dark;
    applyColors();
}

void MacSearchField::applyColors()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, m_textColor);
    setPalette(palette);
}

void MacSearchField::paintEvent(QPaintEvent* event)
{
    if (!Environment::isSnapshotting(this)) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawStillField(painter, *this, text(), m_textColor);
    if (Environment::searchFocusedForShot(this)) {
        const qreal fontSize = font().pixelSize() > 0 ? font().pixelSize() : font().pointSizeF();
        const QRect area = rect().marginsRemoved(textMargins());
        const qreal x = std::round(area.left() + QFontMetricsF(font()).horizontalAdvance(text()) + 1);
        const qreal height = fontSize + 3;
        // The accent colour: the palette's highlight.
        painter.fillRect(QRectF(x, area.center().y() + 0.5 - height / 2, 1.5, height), palette().color(QPalette::Highlight));
    }
}

} // namespace ui
