#pragma once

#include "messages/WhatsNewAnnouncement.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class MacTheme;
class QShortcut;
class QVBoxLayout;

namespace design {
class DriftingMeshBackground;
}
namespace ui {
class StyledButton;
class Tween;
}

// One What's New announcement over the whole window, page by page: picture, tag, headline,
// paragraph and a card of feature rows, the quantum-safe card on the first page when the
// announcement asks for it, then the page dots and the buttons. Every page but the last has the
// continue button (Return); the last has the primary button (Return), which hands the
// announcement's action back, and, when the announcement has one, the secondary button (Escape),
// which hands back nothing. There is no way back to an earlier page. The screen never removes
// itself: the caller takes it away when it reports that it closed.
class WhatsNewScreen final : public QWidget {
    Q_OBJECT
public:
    using OnClose = std::function<void(std::optional<WhatsNewAnnouncement::Action>)>;

    // The screen's colours in a scheme.
    struct Palette {
        QColor ink;       // headline, row titles, secondary button
        QColor secondary; // paragraph, row lines
        QColor accent;    // tag text, row icons, the current page's dot
        QColor tint;      // tag capsule, icon tiles
        QColor card;      // rows card
        QColor line;      // rows card border, separators
        QColor dot;       // the other pages' dots
        QColor primaryFill;
        QColor primaryText;
        static Palette of(bool dark);
    };

    static constexpr QSize kPictureFrame {230, 150};
    static constexpr int kPageTurnMs = 250;
    static constexpr int kSeparatorInset = 58;

    WhatsNewScreen(AppModel& model, MacTheme& theme, WhatsNewAnnouncement announcement, std::function<void()> onConfetti,
                   OnClose onClose, QWidget* parent = nullptr);
    ~WhatsNewScreen() override;

    // Two when the announcement has steps or a next page, else one.
    static int pageCount(const WhatsNewAnnouncement& announcement);
    // The headline form of a text: hyphens that never break a line.
    static QString unbrokenHyphens(const QString& text);

    const WhatsNewAnnouncement& announcement() const { return m_announcement; }
    int page() const { return m_page; }
    ui::StyledButton* primaryButton() const { return m_primary; }
    ui::StyledButton* secondaryButton() const { return m_secondary; }
    // The shown page's content (the page area's only child widget).
    QWidget* pageContent() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Dots;

    void pressPrimary();
    void pressSecondary();
    void showPage();
    QWidget* buildPage(bool dark);
    void applyScheme();

    AppModel& m_model;
    MacTheme& m_theme;
    const WhatsNewAnnouncement m_announcement;
    std::function<void()> m_onConfetti;
    OnClose m_onClose;
    int m_page = 0;
    design::DriftingMeshBackground* m_background;
    QVBoxLayout* m_pageArea;
    QPointer<QWidget> m_content;
    Dots* m_dots = nullptr;
    ui::StyledButton* m_primary;
    ui::StyledButton* m_secondary;
    QShortcut* m_escape;
    ui::Tween* m_turn;
};
