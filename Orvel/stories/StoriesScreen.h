#pragma once

#include "stories/IntroStory.h"
#include "stories/StoryClock.h"
#include "stories/StoryMetrics.h"

#include <Ticker.h>

#include <QPointF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class MacTheme;

namespace platform {
class Clock;
}

namespace ui {
class StyledButton;
}

class StoryCaption;
class StoryTapZone;

// The signed-out landing page: the intro stories played one after another, six seconds each and
// round again, under a row of progress bars and the logo, each with its scene and caption, over
// the sign-in action. Playback freezes while the pointer is held down and while the window is
// hidden (minimised, unmapped or covered); every story is reported the first time it shows.
// A tap on the left third goes back, elsewhere forward; a swipe left goes forward, right back;
// the arrow keys of the window and the caption's adjust actions do the same. For assistive
// technology the two tap areas are named buttons that do what a tap there does, and a "hold"
// check box over the scene keeps the story still while checked, as a held press does. Timing runs on the
// application clock; frames are drawn at most 30 a second and none while hidden or paused, and
// each repaints the scene's area and the growing bar only.
class StoriesScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMargin = 36;
    static constexpr qreal kScenePadding = 24;
    static constexpr qreal kTopPadding = 20;
    static constexpr qreal kBarHeight = 3;
    static constexpr qreal kBarSpacing = 4;
    static constexpr qreal kLogoHeight = 24;
    static constexpr qreal kBlockSpacing = 14;
    static constexpr qreal kCaptionBottomPadding = 24;
    // How far the scenes draw above and below the stage centre, in design lengths (times the scale).
    static constexpr qreal kSceneReachUp = 262;
    static constexpr qreal kSceneReachDown = 206;
    static constexpr double kTapSeconds = 0.35;
    static constexpr qreal kTapSlop = 20;
    static constexpr qreal kSwipeDistance = 50;
    static inline const QString tableName = QStringLiteral("IntroLocalizable");

    // Which sign-in layout the action stack shows, and what joins the learn-more link.
    struct Actions {
        bool showsLoginPill = true;
        bool showsLearnMore = false;
        std::optional<QString> storefront;
    };

    struct Options {
        std::optional<StoryClock> clock;           // where playback starts; the first story now when none
        Actions actions;
        std::function<void(const QUrl&)> openURL;  // the desktop's handler when empty
        std::function<bool()> reduceMotion;        // the desktop's setting when empty
        platform::Clock* time = nullptr;           // the application clock when none
    };

    StoriesScreen(AppModel& model, MacTheme& theme, std::function<void()> onLogin, Options options,
                  QWidget* parent = nullptr);
    StoriesScreen(AppModel& model, MacTheme& theme, std::function<void()> onLogin, QWidget* parent = nullptr);

    // The clock playback starts from: the given one, else the first story starting now, playing.
    static StoryClock initialClock(const std::optional<StoryClock>& clock, const QDateTime& now);
    // A page of the public website in the language's section, with the fixed query items and the
    // storefront when known.
    static QUrl learnMoreURL(const std::optional<QString>& language, const std::optional<QString>& storefront);
    // The body's point size for the area behind the page (its width and full height).
    static int bodyFontSize(const QSizeF& backgroundSize);
    // Room under the action stack: less under the pill layouts.
    static qreal actionBottomPadding(const Actions& actions);

    const StoryClock& clock() const { return m_clock; }
    IntroStory story() const { return introStory::atIndex(m_clock.index); }
    // "1 of 8": the caption's accessible value.
    QString positionText() const;
    // The band between logo and caption, in the page's coordinates; none until both are laid out.
    std::optional<StoryDrawingSpace> drawingSpace() const;
    // Seconds the shown story has played, frozen while paused.
    double sceneTime() const;
    bool isHolding() const { return m_isHolding; }
    // Held still from assistive technology (the hold check box) until let go the same way.
    bool isHeldByChoice() const { return m_heldByChoice; }
    void setHeldByChoice(bool held);
    bool windowVisible() const { return m_windowVisible; }
    const design::Ticker& frames() const { return m_frames; }
    StoryCaption* caption() const { return m_caption; }
    ui::StyledButton* loginButton() const { return m_loginButton; }
    ui::StyledButton* learnMoreButton() const { return m_learnMoreButton; }
    StoryTapZone* previousZone() const { return m_previousZone; }
    StoryTapZone* nextZone() const { return m_nextZone; }
    StoryTapZone* holdZone() const { return m_holdZone; }

    void showNext();
    void showPrevious();
    void openLearnMore();

    // The part of the page a story's scene draws on, whatever the story and time: the scene's
    // frame around the stage centre, as far as the scenes reach at the page's scale.
    QRect sceneArea() const;
    // The track of story i's progress bar.
    QRectF barTrack(qint64 i) const;

    // Draws the whole page but its child controls at the clock's time (renders and tests).
    void drawPage(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDateTime now() const;
    bool isDark() const;
    bool reduceMotion() const;
    void setClock(const StoryClock& clock);
    void restartTiming();
    void syncPause();
    void report();
    void layoutChrome();
    void drawPage(QPainter& painter, const QRect& part) const;
    // A frame: the scene again, and the current bar where its filled edge moved to another pixel.
    void advanceFrame();
    // The device pixel column the current bar's fill ends at now.
    int barEdge() const;
    void restyle();
    // Whether a key press for this page's window is an arrow the page takes.
    bool handleKey(QObject* watched, QKeyEvent* event);

    AppModel& m_model;
    MacTheme& m_theme;
    std::function<void()> m_onLogin;
    Options m_options;
    platform::Clock& m_time;
    StoryClock m_clock;
    // Owns the wait for the current story's end; replaced on every clock change, which drops an older
    // wait (a paused or hidden player keeps no timer).
    std::unique_ptr<QObject> m_timing;
    qint64 m_bornMs = 0;

    std::optional<QDateTime> m_pressedAt;
    QPointF m_pressPoint;
    bool m_isHolding = false;
    bool m_heldByChoice = false;
    bool m_windowVisible = true;
    bool m_appeared = false;
    std::optional<double> m_logoBottom;
    std::optional<double> m_captionTop;
    int m_barEdge = -1; // the current bar's edge as last asked to be drawn

    StoryCaption* m_caption = nullptr;
    ui::StyledButton* m_loginButton = nullptr;
    ui::StyledButton* m_learnMoreButton = nullptr;
    StoryTapZone* m_previousZone = nullptr;
    StoryTapZone* m_nextZone = nullptr;
    StoryTapZone* m_holdZone = nullptr;
    design::Ticker m_frames;
};

// The current story's title and body, set in the page's fonts and colours; one element for
// assistive technology, read as the title and body, valued with the position ("2 of 8") and
// adjustable (increase: next story, decrease: previous). Presses go through to the page.
class StoryCaption final : public QWidget {
    Q_OBJECT
public:
    StoryCaption(StoriesScreen& screen, QWidget* parent);

    void setStory(IntroStory story, bool isDark, int bodySize);
    QString title() const { return m_title; }
    QString body() const { return m_body; }
    StoriesScreen& screen() const { return m_screen; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StoriesScreen& m_screen;
    QString m_title;
    QString m_body;
    bool m_isDark = true;
    int m_bodySize = 15;
};
