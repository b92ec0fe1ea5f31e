#pragma once

#include <QAbstractButton>

// A part of the story player that a tap or a held press acts on (back, forward, hold still), as
// assistive technology meets it: an unpainted button over that part of the page, named for what
// it does, whose press does what the tap does there. Pointer presses pass through it to the page,
// which tells taps, holds and swipes apart; it takes no keyboard focus (the page's arrow keys
// stand for it there).
class StoryTapZone final : public QAbstractButton {
    Q_OBJECT
public:
    StoryTapZone(const QString& name, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override { }
};
