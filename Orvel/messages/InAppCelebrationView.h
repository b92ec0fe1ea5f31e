#pragma once

#include "messages/InAppMessage.h"
#include "ui/LoginConfettiOverlay.h"

#include <SvgArtwork.h>
#include <Ticker.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace platform {
class Clock;
}

namespace ui {
class FitLabel;
}

// What the celebration uses besides its message; the app's own by default.
struct InAppCelebrationOptions {
    platform::Clock* clock = nullptr;   // the app's clock when none
    std::function<bool()> reduceMotion; // the desktop's setting when empty; no confetti while on
};

// A celebration message over the whole main window: a soft veil, the message's picture (from
// the app's own artwork, by the message's identifier), its title and body as sent, a small ring
// that empties over five seconds and, when the message asks for it, confetti. It ends when the
// five seconds are over, or earlier at a click anywhere or Escape, and reports the end once,
// through onClose (true: ended early by the user). Removed before it ended, it reports nothing:
// a cancelled countdown never acts afterwards. The view never talks to the message store.
//
// The countdown runs on the app's clock from the moment the view first comes on screen; the
// ring is drawn from the same time, at most 30 frames a second and none while hidden.
class InAppCelebrationView final : public QWidget {
    Q_OBJECT
public:
    using Options = InAppCelebrationOptions;

    static constexpr int kSeconds = 5;
    static constexpr int kSpacing = 18;
    static constexpr int kMaxContentWidth = 480;
    static constexpr int kSidePadding = 28;
    static constexpr int kVerticalPadding = 40;
    static constexpr int kPictureWidth = 140;
    static constexpr int kPictureHeight = 158;
    static constexpr int kRingSide = 36;
    static constexpr qreal kRingWidth = 3;
    static constexpr qreal kVeilOpacity = 0.96;
    static constexpr qreal kConfettiScale = 1.25;
    static constexpr int kPictureIdLimit = 100;

    InAppCelebrationView(InAppMessage message, bool dark, std::function<void(bool early)> onClose,
                         QWidget* parent = nullptr, Options options = {});
    ~InAppCelebrationView() override;

    const InAppMessage& message() const { return m_message; }
    bool isDark() const { return m_dark; }
    void setDark(bool dark);

    // The picture named "Celebration-" and the message's identifier in the app's artwork; null
    // when there is none, and for an identifier outside letters, digits, ".", "_" and "-" (or
    // longer than kPictureIdLimit), so an identifier never reads as a path.
    static design::SvgArtwork picture(const InAppMessage& message);
    static bool isPictureId(const QString& id);

    // Ends the overlay early (a click, Escape); nothing once it has ended.
    void closeEarly();
    // Taken away before it ended (sign-out): the countdown stops and nothing is reported.
    void cancel();
    bool isClosed() const { return m_closed; }
    // Seconds left in the countdown, from kSeconds down to 0.
    int remaining() const { return m_remaining; }
    // The visible share of the ring, 1 full to 0 empty, at the clock's time now.
    qreal ring() const;

    // The parts, for tests and pictures; null when the message has none.
    QWidget* pictureView() const { return m_picture; }
    ui::FitLabel* titleLabel() const { return m_title; }
    QList<ui::FitLabel*> bodyParts() const { return m_bodyParts; }
    QWidget* bodyRule() const { return m_rule; }
    QWidget* ringView() const { return m_ringView; }
    QWidget* confettiLayer() const { return m_confettiLayer; }
    ui::LoginConfettiOverlay* confetti() const { return m_confetti; }

    // The drawings, pure functions of their inputs.
    static void drawVeil(QPainter& painter, const QRectF& rect, bool dark);
    static void drawRing(QPainter& painter, const QRectF& rect, qreal ring, bool dark);
    static QColor titleColor(bool dark);
    static QColor bodyColor(bool dark);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildContent();
    void tick();
    void finish(bool early);
    void launchConfetti(const QSizeF& size);
    bool reduceMotion() const;

    InAppMessage m_message;
    bool m_dark;
    std::function<void(bool)> m_onClose;
    Options m_options;
    platform::Clock& m_clock;
    int m_remaining = kSeconds;
    bool m_closed = false;
    bool m_started = false;
    qint64 m_startMs = 0;

    QWidget* m_picture = nullptr;
    ui::FitLabel* m_title = nullptr;
    QList<ui::FitLabel*> m_bodyParts;
    QWidget* m_rule = nullptr;
    QWidget* m_ringView = nullptr;
    QWidget* m_confettiLayer = nullptr;
    QPointer<ui::LoginConfettiOverlay> m_confetti;
    design::Ticker* m_ringTicker = nullptr;
};
