#include "MenuCard.h"

#include "HeadingLabel.h"
#include "MacTheme.h"
#include "Shapes.h"
#include "Text.h"

#include <Fonts.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {


// The border, drawn over the content.
class MenuCard::Border final : public QWidget {
public:
    explicit Border(MenuCard* card) : QWidget(card), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawBorder(painter, QRectF(rect()), m_card->m_theme && m_card->m_theme->isDark());
    }

private:
    MenuCard* m_card;
};

MenuCard::MenuCard(MacTheme& theme, const QString& title, int verticalPadding, QWidget* parent)
    : QWidget(parent), m_theme(&theme)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    stack->setSpacing(0);
    if (!title.isEmpty()) {
        m_title = new HeadingLabel(title);
        m_title->setFont(design::Font::system(13, QFont::Medium));
        m_title->setTextInteractionFlags(Qt::NoTextInteraction);
        m_title->setContentsMargins(16, 12, 16, 2);
        stack->addWidget(m_title);
        theme.follow(m_title, [this](design::OrvelColorScheme) {
            QPalette palette = m_title->palette();
            palette.setColor(QPalette::WindowText, m_theme && m_theme->isDark() ? MacTheme::slate() : MacTheme::gray());
            m_title->setPalette(palette);
        });
    }
    m_content = new QVBoxLayout;
    m_content->setSpacing(0);
    stack->addLayout(m_content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_border = new Border(this);
}

void MenuCard::addContent(QWidget* content)
{
    m_content->addWidget(content);
    m_border->raise();
}

void MenuCard::drawBackground(QPainter& painter, const QRectF& rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = dark ? MacTheme::midnight() : QColor(Qt::white);
    fill.setAlphaF(dark ? 0.9f : 0.92f);
    painter.fillPath(continuousRoundedRect(rect, kRadius), fill);
    painter.restore();
}

void MenuCard::drawBorder(QPainter& painter, const QRectF& rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, Shape::continuous(rect, kRadius), QPen(dark ? MacTheme::indigo() : MacTheme::haze(), 1));
    painter.restore();
}

void MenuCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackground(painter, QRectF(rect()), m_theme && m_theme->isDark());
}

void MenuCard::resizeEvent(QResizeEvent* event)
{
    // The card and everything in it are cut to its shape; the border, drawn inside the shape, hides
    // the cut's steps and is itself never cut.
    setMask(coveringRegion(continuousRoundedRect(QRectF(rect()), kRadius)));
    m_border->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool MenuCard::event(QEvent* event)
{
    if (event->type() == QEvent::ChildAdded && m_border)
        m_border->raise();
    return QWidget::event(event);
}

} // namespace ui

