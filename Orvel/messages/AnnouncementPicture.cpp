/*
 * Paints one named artwork over the whole of a fixed-size widget that lets clicks through, looking
 * the name up at each paint and stopping before the lookup when it is empty.
 */
#include "messages/AnnouncementPicture.h"

#include "resources/ShellImages.h"
#include "ui/Accessibility.h"

#include <QPainter>

AnnouncementPicture::AnnouncementPicture(const QString& name, QSize frame, QWidget* parent)
    : QWidget(parent), m_name(name)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::hideFromAccessibility(this);
}

void AnnouncementPicture::paintEvent(QPaintEvent*)
{
    if (m_name.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ShellImages::sharedArtwork(m_name).draw(painter, QRectF(rect()));
}
