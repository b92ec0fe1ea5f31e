#pragma once

#include "ui/AlertPresenter.h"

#include <QList>

#include <optional>

// Records the alerts a view would show, and presses their buttons by title as a user would.
class RecordingAlertPresenter final : public ui::AlertPresenter {
public:
    void present(QWidget*, const ui::Alert& alert) override
    {
        m_shown.append(alert);
        m_open = alert.shownButtons();
    }

    const QList<ui::Alert>& shown() const { return m_shown; }
    const ui::Alert& last() const { return m_shown.last(); }
    bool isOpen() const { return !m_open.isEmpty(); }

    // The role of a button of the open alert.
    std::optional<ui::AlertButton::Role> role(const QString& title) const
    {
        for (const ui::AlertButton& button : m_open)
            if (button.title == title)
                return button.role;
        return std::nullopt;
    }
    // Presses a button of the open alert, which closes it; false when there is no such button.
    bool tap(const QString& title)
    {
        for (const ui::AlertButton& button : m_open) {
            if (button.title != title)
                continue;
            const auto action = button.action;
            m_open.clear();
            if (action)
                action();
            return true;
        }
        return false;
    }

private:
    QList<ui::Alert> m_shown;
    QList<ui::AlertButton> m_open;
};
