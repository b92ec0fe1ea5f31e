#pragma once

#include <QGraphicsOpacityEffect>
#include <QPointer>

namespace ui {

// An opacity effect for a widget whose descendants may have effects of their own (a disabled row
// dimmed, a fading label). Fully opaque (where a fade out starts), Qt's opacity effect draws its
// widget without sharing its painter, and a descendant's effect then begins a second painter on
// the device: Qt warns and leaves that descendant out. Made for the widget it is then installed on.
class FadeEffect : public QGraphicsOpacityEffect {
    Q_OBJECT
public:
    explicit FadeEffect(QWidget* widget);

protected:
    void draw(QPainter* painter) override;

private:
    QPointer<QWidget> m_widget;
};

} // namespace ui
