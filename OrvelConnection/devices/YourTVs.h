#pragma once

#include "devices/DeviceCredentials.h"
#include "devices/DeviceLoginService.h"
#include "devices/DeviceNotice.h"
#include "devices/DeviceResponse.h"
#include "devices/TVDevice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

// Whether the menu shows the row that leads to the account's televisions; remembered across
// launches under "yourTVsAvailable" in the standard defaults. Main thread.
class YourTVsRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)

public:
    static const QString defaultsKey; // "yourTVsAvailable"
    // The store the row keeps its flag in, asked at every use.
    using DefaultsSource = std::function<platform::UserDefaults&()>;

    // The process-wide row over the standard defaults.
    static YourTVsRow& shared();
    // A row over the given store, starting from what it holds.
    explicit YourTVsRow(DefaultsSource defaults, QObject* parent = nullptr);

    bool isShown() const { return m_isShown; }

    // The stored user name and that user's keychain password; none when either is missing.
    static std::optional<DeviceCredentials> storedCredentials();

    // Lists the televisions and records the outcome; nothing without credentials.
    QCoro::Task<> refresh(std::shared_ptr<DeviceLoginService> service, DeviceCredentialsSource credentials);
    // A list shows the row when it has a television and hides it when empty; the refusal that says
    // the account is on no television ("71") and an unavailable call hide it; anything else
    // changes nothing.
    void record(const DeviceResponse<QList<TVDevice>>& outcome);

Q_SIGNALS:
    void isShownChanged();

private:
    friend class YourTVsModel;
    // Stores and publishes a change; the same value writes nothing.
    void set(bool shown);

    DefaultsSource m_defaults;
    bool m_isShown = false;
};

// The page of the account's televisions: the list, the television waiting for the user to confirm
// its sign-out, a busy flag while one is signed out, and a notice. Main thread.
//
// Only the latest list request sets the page: an older reply still on its way when a newer list
// was asked for, or when a sign-out changed the list, is dropped.
class YourTVsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(StateKind state READ stateKind NOTIFY stateChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool isConfirming READ isConfirming NOTIFY confirmingChanged)

public:
    enum class StateKind { list, loading, failed };
    Q_ENUM(StateKind)

    struct State {
        StateKind kind = StateKind::loading;
        QList<TVDevice> devices; // list

        static State list(QList<TVDevice> devices) { return {StateKind::list, std::move(devices)}; }
        static State of(StateKind kind) { return {kind, {}}; }
        bool operator==(const State&) const = default;
    };

    enum class NoticeKind {
        server,             // the service's own text, as plain text
        noSuchTV,           // "tvs_error_noSuchTV"
        credentialsRefused, // "tv_approve_error_credentials"
        noConnection,       // "restore_error_noConnection"
        unknown,            // "restore_error_unknown"
    };
    friend QString localisationKey(NoticeKind kind);
    using Notice = DeviceNotice<NoticeKind>;

    YourTVsModel(std::shared_ptr<DeviceLoginService> service, YourTVsRow* row, DeviceCredentialsSource credentials,
                 QObject* parent = nullptr);
    ~YourTVsModel() override;

    const State& state() const { return m_state; }
    StateKind stateKind() const { return m_state.kind; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<Notice>& notice() const { return m_notice; }
    QString noticeKey() const { return Notice::keyOf(m_notice); }
    QString noticeText() const { return Notice::textOf(m_notice); }
    const std::optional<TVDevice>& confirming() const { return m_confirming; }
    bool isConfirming() const { return m_confirming.has_value(); }
    // The televisions of the list; empty in the other states.
    QList<TVDevice> devices() const { return m_state.devices; }

    // Fetches the list; a list already shown stays while it is fetched again.
    void load();
    // Asks to confirm the television's sign-out; ignored while a sign-out is on its way.
    void askSignOut(const TVDevice& device);
    void cancelSignOut();
    // Signs the television waiting for confirmation out.
    void confirmSignOut();

Q_SIGNALS:
    void stateChanged();
    void isWorkingChanged();
    void noticeChanged();
    void confirmingChanged();

private:
    template <typename T>
    static Notice noticeFor(const DeviceResponse<T>& outcome);

    QCoro::Task<> fetch(quint64 load);
    QCoro::Task<> signOut(TVDevice device);
    void setState(const State& state);
    void setWorking(bool working);
    void setNotice(const std::optional<Notice>& notice);
    void setConfirming(const std::optional<TVDevice>& device);

    std::shared_ptr<DeviceLoginService> m_service;
    QPointer<YourTVsRow> m_row;
    DeviceCredentialsSource m_credentials;

    State m_state;
    bool m_isWorking = false;
    std::optional<Notice> m_notice;
    std::optional<TVDevice> m_confirming;
    // Counts the list requests and the sign-outs that changed the list.
    quint64 m_load = 0;
};
