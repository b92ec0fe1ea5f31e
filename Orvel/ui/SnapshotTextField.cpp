#include "SnapshotTextField.h"

#include "Environment.h"
#include "resources/L10n.h"

#include <QPainter>

namespace ui {

Qt::InputMethodHints inputHints(MacFieldKind kind)
{
    switch (kind) {
    case MacFieldKind::username:
        return Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin;
    case MacFieldKind::password:
    case MacFieldKind::newPassword:
        return Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    case MacFieldKind::email:
        return Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    case MacFieldKind::oneTimeCode:
        return Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
    }
    return Qt::ImhNone;
}

void drawStillField(QPainter& painter, const QLineEdit& field, const QString& text, const QColor& color)
{
    painter.setFont(field.font());
    painter.setPen(color);
    const QRect area = field.rect().marginsRemoved(field.textMargins());
    painter.drawText(area, (field.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

namespace {

QColor secondaryText(const QWidget& widget)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.5f);
    return color;
}

} // namespace

SnapshotTextField::SnapshotTextField(const QString& placeholder, bool secure, const QFont& font,
                                     std::optional<QColor> placeholderColor, std::optional<MacFieldKind> kind,
                                     const QString& tableName, QWidget* parent)
    : QLineEdit(parent), m_placeholderColor(placeholderColor)
{
    const QString prompt = tableName.isEmpty() ? L10n(placeholder) : L10n(placeholder, tableName);
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
    setFont(font);
    setFrame(false);
    if (secure)
        setEchoMode(QLineEdit::Password);
    if (kind)
        setInputMethodHints(inputHints(*kind));
    if (placeholderColor) {
        QPalette palette = this->palette();
        palette.setColor(QPalette::PlaceholderText, *placeholderColor);
        setPalette(palette);
    }
}

QString SnapshotTextField::stillText() const
{
    if (text().isEmpty())
        return placeholderText();
    return echoMode() == QLineEdit::Normal ? text() : QString(text().size(), QChar(0x2022));
}

QColor SnapshotTextField::stillColor() const
{
    if (!text().isEmpty())
        return palette().color(QPalette::Text);
    return m_placeholderColor.value_or(secondaryText(*this));
}

void SnapshotTextField::paintEvent(QPaintEvent* event)
{
    if (!Environment::isSnapshotting(this)) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawStillField(painter, *this, stillText(), stillColor());
}

} // namespace ui
