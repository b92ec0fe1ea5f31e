#pragma once

#include <QWidget>

#include <functional>

class MacTheme;
class QVBoxLayout;

// A full-window account sheet: the login backdrop with a 280-point column of parts centred on it
// (70 points free above and below), a round close button in the top-trailing corner that Escape
// also presses, and, while the sheet has a back action, a round back button in the top-leading
// corner that Ctrl+[ also presses; both sit at the window's measured corner insets. The sheet
// binds both keys itself (a sheet host leaves them to it); neither answers while the sheet is
// disabled. The sheet is named by the title among its parts (the focus may rest on the sheet).
class MacAccountSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 280;
    static constexpr int kVerticalPadding = 70;
    static constexpr int kSpacing = 16;

    MacAccountSheet(MacTheme& theme, std::function<void()> back, std::function<void()> close, QWidget* parent = nullptr);

    // Adds a part at the bottom of the column (the sheet takes it over).
    void addPart(QWidget* part);
    // Adds room below the last part besides the column's spacing.
    void addSpacing(int points);
    // Deletes every part, for a sheet that shows another step.
    void clearParts();
    // Shows the back button with this action, or removes it when there is none.
    void setBack(std::function<void()> back);
    QWidget* column() const { return m_column; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();

    MacTheme& m_theme;
    std::function<void()> m_backAction;
    QWidget* m_background;
    QWidget* m_column; // the parts, in their own layout
    QVBoxLayout* m_parts;
    QWidget* m_back = nullptr;
    QWidget* m_close;
};
