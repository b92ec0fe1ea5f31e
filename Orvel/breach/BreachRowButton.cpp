#include "BreachRowButton.h"

#include <ui/Accessibility.h>
#include <ui/MenuRowButton.h>

#include <QPainter>
#include <QVBoxLayout>

BreachRowButton::BreachRowButton(MacTheme& theme, QWidget* content, const QString& accessibleName,
                                 const QString& identifier, QWidget* parent)
    : StyledButton(theme, parent), m_content(content)
{
    setButtonStyle(ui::MenuRowButtonStyle {});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // The content only shows, so presses anywhere reach the row; a button inside it (send
    // again, say) still takes its own.
    const auto holdsButton = [](QWidget* widget) {
        return qobject_cast<QAbstractButton*>(widget) || !widget->findChildren<QAbstractButton*>().isEmpty();
    };
    QList<QWidget*> views = content->findChildren<QWidget*>();
    views.prepend(content);
    for (QWidget* view : views) {
        if (!holdsButton(view))
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ui::accessibility(this, {accessibleName, {}, identifier});
}

QSize BreachRowButton::sizeHint() const
{
    return layout()->sizeHint();
}

QSize BreachRowButton::minimumSizeHint() const
{
    return layout()->minimumSize();
}

bool BreachRowButton::hasHeightForWidth() const
{
    return layout()->hasHeightForWidth();
}

int BreachRowButton::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}

BreachHairline::BreachHairline(const QColor& color, int inset, QWidget* parent)
    : QWidget(parent), m_color(color), m_inset(inset)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::hideFromAccessibility(this);
}

void BreachHairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(m_inset, 0, width() - m_inset, 1), m_color);
}
