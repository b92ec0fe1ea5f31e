#pragma once

#include "ultra/UltraServerPage.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class MacTheme;
class QAbstractButton;
class QMenu;
class QVBoxLayout;
class UltraModel;

namespace ui {
class AlertPresenter;
class StyledButton;
}

namespace ultra {
class UltraRowButton;
}

// The ports one member of a personal server has open, each with a close button that asks
// first (and a context menu that closes at once), then the row that opens the form for a new
// port: disabled once the member holds the limit. Follows the model's latest page; when the
// member is no longer on it, the member as it was given is shown.
class MacUltraPortRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLimit = 10;

    MacUltraPortRows(MacTheme& theme, UltraModel& model, const UltraUser& user, std::function<void()> open,
                     ui::AlertPresenter& alerts, QWidget* parent = nullptr);

    // The member on the model's page now, else the one given.
    UltraUser liveUser() const;
    ultra::UltraRowButton* openRow() const { return m_openRow; }
    // The close button of a port by its number, or null.
    QAbstractButton* closeButton(qint64 port) const;
    // The context menu of a port's row (the caller owns it).
    QMenu* contextMenu(const UltraPort& port, QWidget* parent = nullptr);
    // Asks whether to close the port.
    void confirmClose(const UltraPort& port);

private:
    void rebuild();

    MacTheme& m_theme;
    QPointer<UltraModel> m_model;
    UltraUser m_user;
    std::function<void()> m_open;
    ui::AlertPresenter& m_alerts;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    ultra::UltraRowButton* m_openRow = nullptr;
    QList<QPair<qint64, QAbstractButton*>> m_closeButtons;
};
