#include "FadeEffect.h"

#include <QPainter>
#include <QWidget>

namespace ui {

FadeEffect::FadeEffect(QWidget* widget) : QGraphicsOpacityEffect(widget), m_widget(widget)
{
}

void FadeEffect::draw(QPainter* painter)
{
    // Drawn through the painter, the widget shares it with its descendants' effects. Inside its
    // own effect the widget draws plainly, so this does not come back here.
    if (opacity() >= 1 && m_widget && m_widget->graphicsEffect() == this) {
        m_widget->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return;
    }
    QGraphicsOpacityEffect::draw(painter);
}

} // namespace ui
