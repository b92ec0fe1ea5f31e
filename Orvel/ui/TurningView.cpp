#include "TurningView.h"

#include "Environment.h"

#include <QPainter>

namespace ui {

TurningView::TurningView(design::Ticker::Pauses pauses, QWidget* parent) : QWidget(parent), m_ticker(this, pauses)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_ticker, &design::Ticker::tick, this, qOverload<>(&QWidget::update));
    m_clock.start();
    m_ticker.setActive(true);
}

void TurningView::refresh()
{
    m_ticker.setActive(!Environment::isSnapshotting(this));
    update();
}

bool TurningView::event(QEvent* event)
{
    if (event->type() == Environment::changedEvent() || event->type() == QEvent::ParentChange)
        refresh();
    return QWidget::event(event);
}

void TurningView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawAt(painter, QRectF(rect()), m_clock.elapsed() / 1000.0, Environment::isSnapshotting(this));
}

} // namespace ui
