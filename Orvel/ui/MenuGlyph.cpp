#include "MenuGlyph.h"

#include "MacTheme.h"
#include "Symbols.h"
#include "Text.h"

#include <QLabel>
#include <QPainter>

namespace ui {

QColor menuPrimaryText(bool dark)
{
    return dark ? MacTheme::frost() : MacTheme::ink();
}

QColor menuSecondaryText(bool dark)
{
    return dark ? MacTheme::slate() : MacTheme::gray();
}

QLabel* menuLabel(MacTheme& theme, const QString& text, const QFont& font, MenuTextRole role)
{
    QLabel* label = plainLabel(text, font);
    theme.follow(label, [label, role, &theme](design::OrvelColorScheme) {
        // Inside a row button the label would take the button's text role; it keeps its own.
        label->setForegroundRole(QPalette::WindowText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         role == MenuTextRole::primary ? menuPrimaryText(theme.isDark()) : menuSecondaryText(theme.isDark()));
        label->setPalette(palette);
    });
    return label;
}

MenuGlyph::MenuGlyph(MacTheme& theme, const QString& symbol, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_symbol(symbol), m_color(color)
{
    setFixedSize(12, 12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
}

void MenuGlyph::setTurned(bool turned)
{
    m_turned = turned;
    update();
}

void MenuGlyph::setMirroredInRightToLeft(bool mirrored)
{
    m_mirrors = mirrored;
    update();
}

void MenuGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.translate(box.center());
    if (m_turned)
        painter.rotate(180);
    if (m_mirrors && layoutDirection() == Qt::RightToLeft)
        painter.scale(-1, 1);
    painter.translate(-box.center());
    Symbols::shared().draw(painter, m_symbol, box, m_color.value_or(menuSecondaryText(m_theme && m_theme->isDark())));
}

} // namespace ui
