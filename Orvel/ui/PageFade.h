#pragma once

#include "FrameGate.h"

#include <QGraphicsEffect>
#include <QPixmap>

namespace ui {

// Draws a whole page at an opacity while it fades in or out over what lies beneath it. The page is
// drawn once, into a picture, at the fade's first frame; every later frame draws that picture, at
// most FrameGate::kMaxFps times a second. An opacity effect draws the page and every view in it
// again for each frame, which takes longer than a frame, so next to nothing showed between the two
// ends. What changes on the page meanwhile shows once the fade is over and the effect is gone.
class PageFade : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit PageFade(qreal opacity, QObject* parent = nullptr);

    qreal opacity() const { return m_opacity; }
    // Drawn within a frame's time.
    void setOpacity(qreal opacity);

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    qreal m_opacity;
    FrameGate m_frames;
    QPixmap m_picture;
    QPoint m_offset;
};

} // namespace ui
