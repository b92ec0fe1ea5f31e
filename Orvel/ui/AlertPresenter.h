#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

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

// A one-line text field in an alert: its label (also its accessible name), the placeholder and
// the text it starts with. Every edit is reported, so the buttons' actions see the latest text.
struct AlertField {
    QString label;
    QString placeholder;
    QString text;
    std::function<void(const QString&)> edited;
};

// An alert: a title, an optional message (both plain text), an optional text field and its
// buttons; an alert without buttons gets a single default "OK".
struct Alert {
    QString title;
    QString message;
    QList<AlertButton> buttons;
    std::optional<AlertField> field {};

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

// Alerts as window-modal message boxes (a small dialog when the alert has a field), opened
// without a nested event loop.
class DialogAlertPresenter final : public AlertPresenter {
public:
    void present(QWidget* window, const Alert& alert) override;
};

} // namespace ui
