#pragma once

#include "ui/CornerInsets.h"

#include <QWidget>

class MacTheme;
class QVBoxLayout;

namespace ui {
class RoundBackButton;
class SnapshotScroll;
}

// The frame of a menu sub-page shown in place of the tabs (language, Your TVs): a scroll of cards
// without scroll bars, and over it the round back button at the leading corner, below the panel's
// header. The page's content goes into column(): leading-aligned, 10 points apart, 16 points in
// from the sides.
class MenuSubPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 10;
    static constexpr int kSidePadding = 16;
    static constexpr int kBottomPadding = 24;
    static constexpr int kBackGap = 6;     // between the header and the back button
    static constexpr int kContentGap = 14; // between the back button and the first card

    MenuSubPage(MacTheme& theme, std::function<void()> onBack, QWidget* parent = nullptr);

    // The window's insets; the header (one close button tall) lies below their top.
    void setCornerInsets(const ui::CornerInsets& insets);
    QVBoxLayout* column() const { return m_column; }
    ui::SnapshotScroll* scrollView() const { return m_scroll; }
    ui::RoundBackButton* backButton() const { return m_back; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    ui::CornerInsets m_insets;
    ui::SnapshotScroll* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    ui::RoundBackButton* m_back;
};
