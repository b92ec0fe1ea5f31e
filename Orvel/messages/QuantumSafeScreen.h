#pragma once

#include "messages/QuantumSafeCard.h"
#include "ui/CornerInsets.h"

#include <Taxonomy.h>

#include <QWidget>

#include <functional>

class AnnouncementPicture;
class AppModel;
class MacTheme;
class QLabel;

namespace design {
class DriftingMeshBackground;
}
namespace ui {
class RoundCloseButton;
}

// The quantum-safe prompt over the whole window: picture, title, hint and the option's card, with
// a close button (and Escape). Each time it appears (not when its window is restored) it reports
// the prompt with its source and, when the option is already on, tells the caller so 0.4 s later,
// also when the screen was closed meanwhile.
class QuantumSafeScreen final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr int kOpenedOnDelayMs = 400;
    static constexpr QSize kPictureFrame {270, 180};

    QuantumSafeScreen(AppModel& model, MacTheme& theme, analytics::AnalyticsQuantumSafeSource source, Action onConfetti,
                      Action onOpenedOn, Action onClose, QWidget* parent = nullptr);

    // The colours of the screen's texts and of its card.
    static QuantumSafeCard::Colors colors(bool dark);

    void setCornerInsets(const ui::CornerInsets& insets);
    QuantumSafeCard* card() const { return m_card; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void close();
    void applyScheme();

    AppModel& m_model;
    MacTheme& m_theme;
    analytics::AnalyticsQuantumSafeSource m_source;
    Action m_onOpenedOn;
    Action m_onClose;
    design::DriftingMeshBackground* m_background;
    QWidget* m_header;
    ui::RoundCloseButton* m_close;
    QLabel* m_title;
    QLabel* m_hint;
    QuantumSafeCard* m_card;
};
