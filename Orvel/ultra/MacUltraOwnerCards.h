#pragma once

#include "ultra/MyServerSubpage.h"
#include "ultra/UltraServerPage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class MacTheme;
class MacUltraTrafficBars;
class QLabel;
class QVBoxLayout;
class UltraModel;

namespace ui {
class AlertPresenter;
class BrandSwitch;
class MenuCard;
}

namespace ultra {
class CardNote;
class UltraCardHeader;
class UltraRowButton;
}

// What the owner of a personal server sees of it under its row: the members and invitations,
// port forwarding for the owner's own devices, the server's settings and this month's traffic.
// Every card shows what the model has published; actions go through the model, and sub-pages
// open through `open`. Refreshes the model each time it is shown; the model's failure texts
// are shown as alerts.
class MacUltraOwnerCards : public QWidget {
    Q_OBJECT
public:
    MacUltraOwnerCards(MacTheme& theme, UltraModel& model, std::function<void(const MyServerSubpage&)> open,
                       ui::AlertPresenter& alerts, QWidget* parent = nullptr);

    // The line under an invitation: blocked, or the name and when it runs out.
    static QString invitationLine(const UltraInvite& invite);
    // The title of a member's row: "You" for the user, else the address, the name or "–".
    static QString memberTitle(const UltraUser& user);

    ultra::UltraCardHeader* membersHeader() const { return m_membersHeader; }
    ultra::UltraRowButton* inviteRow() const { return m_inviteRow; }
    QLabel* ownerNameValue() const { return m_ownerName; }
    ui::BrandSwitch* p2pSwitch() const { return m_p2p; }
    ui::BrandSwitch* threatProtectionSwitch() const { return m_threat; }
    QLabel* monthTotal() const { return m_total; }
    MacUltraTrafficBars* trafficBars() const { return m_bars; }
    // The settings card's note (refused or applying), or null.
    ultra::CardNote* settingsNote() const { return m_settingsNote; }
    // Asks what to do with an invitation.
    void showInviteActions(const UltraInvite& invite);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildMembers(ui::MenuCard* card);
    void buildPorts(ui::MenuCard* card);
    void buildSettings(ui::MenuCard* card);
    void buildTraffic(ui::MenuCard* card);
    void syncMembers();
    void syncPorts();
    void syncSettings();
    void syncTraffic();
    void sync();

    MacTheme& m_theme;
    QPointer<UltraModel> m_model;
    std::function<void(const MyServerSubpage&)> m_open;
    ui::AlertPresenter& m_alerts;

    ultra::UltraCardHeader* m_membersHeader = nullptr;
    QVBoxLayout* m_memberRows = nullptr;
    QPointer<QWidget> m_memberBody;
    ultra::UltraRowButton* m_inviteRow = nullptr;
    QLabel* m_portsNote = nullptr;
    QVBoxLayout* m_portRows = nullptr;
    QPointer<QWidget> m_portBody;
    QString m_portUser; // whose ports the card lists; empty for none
    QLabel* m_ownerName = nullptr;
    ui::BrandSwitch* m_p2p = nullptr;
    ui::BrandSwitch* m_threat = nullptr;
    QVBoxLayout* m_settingsNoteSlot = nullptr;
    QPointer<QWidget> m_settingsNoteBody;
    ultra::CardNote* m_settingsNote = nullptr;
    QLabel* m_total = nullptr;
    MacUltraTrafficBars* m_bars = nullptr;
};
