#pragma once

#include "ultra/MyServerSubpage.h"
#include "ultra/UltraFormPage.h"
#include "ultra/UltraServerPage.h"

#include <QPointer>

#include <functional>

class MacUltraPortRows;
class UltraModel;

namespace ui {
class AlertPresenter;
}

namespace ultra {
class UltraMacRow;
}

// One member of the owner's personal server: who, joined when, traffic this month, device
// identities in use, the member's ports, and removal after a confirmation (not for the owner's
// own entry). Follows the model's page; once the member is gone only the back button stays.
class MacUltraUserPage : public MacUltraPage {
    Q_OBJECT
public:
    static constexpr int kDevices = 5;

    MacUltraUserPage(MacTheme& theme, UltraModel& model, const QString& userId, std::function<void(const MyServerSubpage&)> open,
                     std::function<void()> back, ui::AlertPresenter& alerts, QWidget* parent = nullptr);

    // The member on the model's page now, if any.
    std::optional<UltraUser> user() const;
    ultra::UltraMacRow* memberRow() const { return m_memberRow; }
    QWidget* removeRow() const { return m_remove; }
    MacUltraPortRows* portRows() const { return m_ports; }
    ultra::UltraMacRow* devicesRow() const { return m_devices; }
    QLabel* monthValue() const { return m_month; }
    // Asks whether to remove the member.
    void confirmRemove();

private:
    void rebuild();

    QPointer<UltraModel> m_model;
    QString m_userId;
    std::function<void(const MyServerSubpage&)> m_open;
    std::function<void()> m_back;
    ui::AlertPresenter& m_alerts;
    QPointer<QWidget> m_body;
    std::optional<UltraUser> m_shown;
    ultra::UltraMacRow* m_memberRow = nullptr;
    ultra::UltraMacRow* m_devices = nullptr;
    QLabel* m_month = nullptr;
    MacUltraPortRows* m_ports = nullptr;
    QWidget* m_remove = nullptr;
};

// Inviting someone to the owner's personal server: the address (it must hold an "@") and an
// optional name. A success goes back; a failure stays with its text under the fields.
class MacUltraInvitePage : public UltraFormPage {
    Q_OBJECT
public:
    MacUltraInvitePage(MacTheme& theme, UltraModel& model, std::function<void()> back, QWidget* parent = nullptr);

    UltraMacField* emailField() const { return m_email; }
    UltraMacField* nameField() const { return m_name; }

private:
    void submit();
    void update();

    QPointer<UltraModel> m_model;
    std::function<void()> m_back;
    UltraMacField* m_email;
    UltraMacField* m_name;
};

// Opening a port, or a range, of the server's public address for one member, forwarded to one of
// the member's devices.
class MacUltraOpenPortPage : public UltraFormPage {
    Q_OBJECT
public:
    static inline const QList<UltraPort::Proto> kProtocols = {UltraPort::Proto::tcp, UltraPort::Proto::udp,
                                                              UltraPort::Proto::both};

    MacUltraOpenPortPage(MacTheme& theme, UltraModel& model, const UltraUser& user, std::function<void()> back,
                         QWidget* parent = nullptr);

    UltraMacField* portField() const { return m_port; }
    UltraMacField* portEndField() const { return m_portEnd; }
    UltraMacField* devicePortField() const { return m_devicePort; }
    UltraMacSegments* protocolPicker() const { return m_proto; }
    UltraMacSegments* devicePicker() const { return m_device; }
    QLabel* deviceLine() const { return m_deviceLine; }
    UltraPort::Proto proto() const { return kProtocols.value(m_proto->selectedIndex(), UltraPort::Proto::both); }
    qint64 device() const { return m_device->selectedIndex() + 1; }

private:
    void submit();
    void update();

    QPointer<UltraModel> m_model;
    UltraUser m_user;
    std::function<void()> m_back;
    UltraMacField* m_port;
    UltraMacField* m_portEnd;
    UltraMacField* m_devicePort;
    UltraMacSegments* m_proto;
    UltraMacSegments* m_device;
    QLabel* m_deviceLine;
};

// The name under which the members see the owner (40 characters at most; empty is allowed).
class MacUltraOwnerNamePage : public UltraFormPage {
    Q_OBJECT
public:
    MacUltraOwnerNamePage(MacTheme& theme, UltraModel& model, std::function<void()> back, QWidget* parent = nullptr);

    UltraMacField* nameField() const { return m_name; }

private:
    void submit();

    QPointer<UltraModel> m_model;
    std::function<void()> m_back;
    UltraMacField* m_name;
};
