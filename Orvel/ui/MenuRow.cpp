#include "MenuRow.h"

#include "FadeEffect.h"
#include "MacTheme.h"
#include "Shapes.h"
#include "Symbols.h"
#include "Text.h"

#include <Fonts.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

MenuIcon::MenuIcon(MacTheme& theme, const QString& symbol, const QString& fallback, const QColor& glyph, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_symbol(chosenSymbol(symbol, fallback)), m_glyph(glyph)
{
    setFixedSize(30, 30);
}

QString MenuIcon::chosenSymbol(const QString& symbol, const QString& fallback)
{
    if (!fallback.isEmpty() && !Symbols::shared().has(symbol))
        return fallback;
    return symbol;
}

void MenuIcon::draw(QPainter& painter, const QRectF& rect, const QString& symbol, const QColor& glyph, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = MacTheme::blue();
    wash.setAlphaF(dark ? 0.2f : 0.12f);
    painter.fillPath(continuousRoundedRect(rect, 8), wash);
    Symbols::shared().draw(painter, symbol, QRectF(rect.center() - QPointF(7, 7), QSizeF(14, 14)), glyph);
    painter.restore();
}

void MenuIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()), m_symbol, m_glyph, m_theme && m_theme->isDark());
}

MenuRow::MenuRow(MacTheme& theme, const QString& symbol, const QString& fallback, const QString& title,
                 const QString& subtitle, std::optional<QColor> glyphTint, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_trailing(trailing)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(12);
    row->addWidget(new MenuIcon(theme, symbol, fallback, glyphTint.value_or(MacTheme::blue())), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainLabel(title, design::Font::system(14));
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = plainLabel(subtitle, design::Font::system(12));
        m_subtitle->setWordWrap(true);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });
}

QString MenuRow::title() const
{
    return m_title->text();
}

void MenuRow::applyScheme()
{
    const bool dark = m_theme && m_theme->isDark();
    const auto colour = [](QLabel* label, const QColor& color) {
        // Inside a row button the labels would take the button's text role; they keep their own.
        label->setForegroundRole(QPalette::WindowText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    };
    colour(m_title, dark ? MacTheme::frost() : MacTheme::ink());
    if (m_subtitle)
        colour(m_subtitle, dark ? MacTheme::slate() : MacTheme::gray());
}

void MenuRow::changeEvent(QEvent* event)
{
    // Half opacity while disabled: the whole row, trailing view included.
    if (event->type() == QEvent::EnabledChange)
        dimWhileDisabled(this);
    QWidget::changeEvent(event);
}

void dimWhileDisabled(QWidget* widget)
{
    if (widget->isEnabled()) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = new FadeEffect(widget);
    fade->setOpacity(0.5);
    widget->setGraphicsEffect(fade);
}

MenuDivider::MenuDivider(MacTheme& theme, int inset, QWidget* parent) : QWidget(parent), m_theme(&theme), m_inset(inset)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(m_inset, 0, width() - m_inset, 1), m_theme && m_theme->isDark() ? MacTheme::indigo() : MacTheme::haze());
}

} // namespace ui
