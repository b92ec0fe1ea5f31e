#pragma once

#include "menu/MenuSubPage.h"

#include <QList>
#include <QString>

#include <optional>

class MacTheme;
namespace ui {
class MenuRowButton;
class StyledButton;
}

// The menu's language page: a card with a row that follows the system and one row per language
// the app ships (each under its own name), the choice in effect marked with a check mark, and the
// note that a change restarts the app. A pressed row goes to the language picker, which asks to
// restart; the mark moves only when the stored choice did change.
class LanguagePage : public MenuSubPage {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;

    // current: the row marked at first; none marks the system row.
    LanguagePage(MacTheme& theme, std::optional<QString> current, std::function<void()> onBack, QWidget* parent = nullptr);

    std::optional<QString> current() const { return m_current; }
    // The system row (no code) and the language rows, in order.
    QList<ui::StyledButton*> rows() const;
    // The row for the code; the system row for none.
    ui::StyledButton* row(const std::optional<QString>& code) const;
    // What a press of the row does.
    void choose(const std::optional<QString>& code);

private:
    struct Row {
        std::optional<QString> code;
        ui::StyledButton* button;
        QWidget* check;
    };
    void showMark();

    std::optional<QString> m_current;
    QList<Row> m_rows;
};
