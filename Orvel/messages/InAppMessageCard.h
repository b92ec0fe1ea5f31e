#pragma once

#include "messages/InAppMessage.h"

#include <QWidget>

#include <functional>

class MacTheme;

namespace ui {
class FitLabel;
class StyledButton;
}

// One server-sent message as a small card: its title and body as sent (plain text, wrapped over
// as many lines as they need), an optional close button and the message's action as a pill at
// the leading edge. The server list draws it tinted on a rounded ground, the menu untinted inside
// its own card. The card performs nothing itself: clicks go to the callbacks, and showing and
// closing are recorded by whoever placed it.
//
// For assistive technology (and the end-to-end test) the card is named "message.<id>"; its close
// and action buttons carry the identifiers "message.<id>.close" and "message.<id>.action".
class InAppMessageCard final : public QWidget {
    Q_OBJECT
public:
    using ActionHandler = std::function<void(const InAppMessage::Action&)>;

    static constexpr int kSpacing = 10;
    static constexpr int kTextSpacing = 4;
    static constexpr int kTintedSide = 16;
    static constexpr int kPlainSide = 18;
    static constexpr int kVertical = 14;
    static constexpr int kCloseSide = 28;
    static constexpr qreal kRadius = 18;
    static constexpr qreal kPillHeight = 34;
    static constexpr qreal kPillPadding = 18;

    InAppMessageCard(MacTheme& theme, InAppMessage message, bool dark, bool tinted, bool canClose,
                     ActionHandler onAction, std::function<void()> onClose, QWidget* parent = nullptr);

    const InAppMessage& message() const { return m_message; }
    bool isDark() const { return m_dark; }
    bool isTinted() const { return m_tinted; }

    // The parts; null when the message has none.
    ui::FitLabel* titleLabel() const { return m_title; }
    ui::FitLabel* bodyLabel() const { return m_body; }
    ui::StyledButton* closeButton() const { return m_close; }
    ui::StyledButton* actionButton() const { return m_action; }

    static QColor titleColor(bool dark);
    static QColor bodyColor(bool dark);
    static QColor pillColor(bool dark);
    static QColor pillLabelColor(bool dark);
    static QColor tintColor(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InAppMessage m_message;
    bool m_dark;
    bool m_tinted;
    ui::FitLabel* m_title = nullptr;
    ui::FitLabel* m_body = nullptr;
    ui::StyledButton* m_close = nullptr;
    ui::StyledButton* m_action = nullptr;
};
