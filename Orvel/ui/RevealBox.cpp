#include "RevealBox.h"

#include "Effects.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace ui {

RevealBox::RevealBox(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    content->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void RevealBox::setFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    if (m_content)
        setFadeOpacity(m_content, fraction);
    updateGeometry();
}

int RevealBox::fullHeight(int width) const
{
    if (!m_content)
        return 0;
    if (m_content->hasHeightForWidth() && width > 0)
        return m_content->heightForWidth(width);
    return m_content->sizeHint().height();
}

QSize RevealBox::sizeHint() const
{
    const QSize whole = m_content ? m_content->sizeHint() : QSize();
    return {whole.width(), int(std::ceil(fullHeight(width()) * m_fraction))};
}

QSize RevealBox::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

int RevealBox::heightForWidth(int width) const
{
    return int(std::ceil(fullHeight(width) * m_fraction));
}

void RevealBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The content keeps its whole height; the box shows its top part.
    if (m_content)
        m_content->setGeometry(0, 0, event->size().width(), fullHeight(event->size().width()));
}

} // namespace ui
