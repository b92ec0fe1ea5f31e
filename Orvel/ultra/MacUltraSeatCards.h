#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class MacTheme;
class QVBoxLayout;
class UltraModel;

namespace ui {
class AlertPresenter;
class MenuRowButton;
}

// What a member of someone else's personal server sees under its row: the ports the owner
// opened for the member, and leaving the server after a confirmation. `didLeave` runs once the
// service took the leave, even when the cards are gone by then. Refreshes the model each time
// it is shown; the model's failure texts are shown as alerts.
class MacUltraSeatCards : public QWidget {
    Q_OBJECT
public:
    MacUltraSeatCards(MacTheme& theme, UltraModel& model, std::function<void()> didLeave, ui::AlertPresenter& alerts,
                      QWidget* parent = nullptr);

    // The ports card's rows (one per port), in order.
    QList<QWidget*> portRows() const;
    ui::MenuRowButton* leaveRow() const { return m_leave; }
    // Asks whether to leave.
    void confirmLeave();

    // Leaves through the model: its outcome becomes the model's message, and didLeave runs on
    // success.
    static void leave(UltraModel& model, std::function<void()> didLeave);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildPorts();

    MacTheme& m_theme;
    QPointer<UltraModel> m_model;
    std::function<void()> m_didLeave;
    ui::AlertPresenter& m_alerts;
    QVBoxLayout* m_portSlot;
    QPointer<QWidget> m_portBody;
    QList<QWidget*> m_portRows;
    ui::MenuRowButton* m_leave;
};
