#include "PageFade.h"

#include <QPainter>

namespace ui {

PageFade::PageFade(qreal opacity, QObject* parent)
    : QGraphicsEffect(parent), m_opacity(opacity), m_frames([this] { update(); })
{
}

void PageFade::setOpacity(qreal opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    m_frames.request();
}

void PageFade::draw(QPainter* painter)
{
    if (m_opacity <= 0)
        return;
    if (m_picture.isNull())
        m_picture = sourcePixmap(Qt::LogicalCoordinates, &m_offset, NoPad);
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->drawPixmap(m_offset, m_picture);
    painter->restore();
}

void PageFade::sourceChanged(ChangeFlags flags)
{
    // A page of another size, or another page, is drawn afresh; its own updates are not.
    if (flags & (SourceAttached | SourceDetached | SourceBoundingRectChanged))
        m_picture = QPixmap();
}

} // namespace ui
