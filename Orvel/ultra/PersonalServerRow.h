#pragma once

#include "catalogue/DedicatedIP.h"

#include <QWidget>

#include <functional>

class MacTheme;
class QAbstractButton;
class QLabel;

namespace ui {
class FitLabel;
class StyledButton;
}

namespace ultra {
class SymbolMark;
}

// The card of one dedicated IP or personal server on the My Server page: whose server it is
// (with a beta badge), the flag and the shown name with its status line and a rename button
// (own entries), the address with a copy button, the location, and the select button (dimmed
// while pending). It keeps no state: the page says whether its address was just copied.
class PersonalServerRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const DedicatedIP&)> rename;
        std::function<void(const DedicatedIP&)> copy;
        std::function<void(const DedicatedIP&)> select;
    };

    PersonalServerRow(MacTheme& theme, const DedicatedIP& entry, bool beta, const std::optional<QString>& note,
                      Actions actions, QWidget* parent = nullptr);

    const DedicatedIP& entry() const { return m_entry; }
    // Shows the green check mark in place of the copy symbol.
    void setCopied(bool copied);
    bool showsCopied() const { return m_copied; }

    QLabel* headerLabel() const { return m_header; }
    QLabel* badge() const { return m_badge; }
    ui::FitLabel* nameLabel() const { return m_name; }
    QLabel* noteLabel() const { return m_note; }
    QLabel* addressValue() const { return m_address; }
    QLabel* locationValue() const { return m_location; }
    QAbstractButton* renameButton() const { return m_rename; }
    QAbstractButton* copyButton() const { return m_copy; }
    ui::StyledButton* selectButton() const { return m_select; }

private:
    DedicatedIP m_entry;
    bool m_copied = false;
    QLabel* m_header;
    QLabel* m_badge = nullptr;
    ui::FitLabel* m_name;
    QLabel* m_note = nullptr;
    QLabel* m_address;
    QLabel* m_location;
    QAbstractButton* m_rename = nullptr;
    QAbstractButton* m_copy = nullptr;
    ultra::SymbolMark* m_copyMark = nullptr;
    ui::StyledButton* m_select;
};
