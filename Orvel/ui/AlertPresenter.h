#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace ui {

// One button of an alert. The default button answers Return, the cancel button Escape; a
// destructive one is marked as such.
struct AlertButton {
    enum class Role { normal, defaultAction, cancel, destructive };

    QString title;
    Role role = Role::normal;
    std::function<void()> action; // may be empty: the button only closes the alert
};

// An alert: a title, an optional message (both plain text) and its buttons; an alert without
// buttons gets a single default "OK".
struct Alert {
    QString title;
    QString message;
    QList<AlertButton> buttons;

    // The buttons as shown: the given ones, or the lone "OK".
    QList<AlertButton> shownButtons() const;
};

// Shows alerts over a window. The app presents real dialogs (DialogAlertPresenter); tests
// record what would have been shown and press its buttons by title.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert over the window without waiting; the chosen button's action runs later.
    virtual void present(QWidget* window, const Alert& alert) = 0;
};

// Alerts as window-modal message boxes, opened without a nested event loop.
class DialogAlertPresenter final : public AlertPresenter {
public:
    void present(QWidget* window, const Alert& alert) override;
};

} // namespace ui
