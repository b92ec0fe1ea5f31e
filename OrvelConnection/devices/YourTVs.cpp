#include "devices/YourTVs.h"

#include "accounts/DeviceLogin.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

const QString YourTVsRow::defaultsKey = QStringLiteral("yourTVsAvailable");

YourTVsRow& YourTVsRow::shared()
{
    static YourTVsRow* row = new YourTVsRow(&platform::UserDefaults::standard);
    return *row;
}

YourTVsRow::YourTVsRow(DefaultsSource defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_isShown(m_defaults().boolValue(defaultsKey))
{
}

std::optional<DeviceCredentials> YourTVsRow::storedCredentials()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        return std::nullopt;
    const std::optional<QString> password = KeyChainController::passwordText(*username);
    if (!password)
        return std::nullopt;
    return DeviceCredentials{*username, *password};
}

QCoro::Task<> YourTVsRow::refresh(std::shared_ptr<DeviceLoginService> service, DeviceCredentialsSource credentials)
{
    QPointer<YourTVsRow> self(this);
    QCoro::Task<std::optional<DeviceCredentials>> read = platform::Keychain::askSource<DeviceCredentials>(credentials);
    const std::optional<DeviceCredentials> stored = co_await read;
    if (!self || !stored)
        co_return;
    const DeviceResponse<QList<TVDevice>> outcome = co_await service->list(stored->username, stored->password);
    if (self)
        record(outcome);
}

void YourTVsRow::record(const DeviceResponse<QList<TVDevice>>& outcome)
{
    using Case = DeviceResponse<QList<TVDevice>>::Case;
    if (outcome.isSuccess())
        set(!outcome.value().isEmpty());
    else if (outcome.kind() == Case::unavailable || outcome.refusalCode() == DeviceLogin::notOnTVCode)
        set(false);
}

void YourTVsRow::set(bool shown)
{
    if (shown == m_isShown)
        return;
    m_isShown = shown;
    m_defaults().set(defaultsKey, shown);
    Q_EMIT isShownChanged();
}

QString localisationKey(YourTVsModel::NoticeKind kind)
{
    using Kind = YourTVsModel::NoticeKind;
    switch (kind) {
    case Kind::server: break;
    case Kind::noSuchTV: return QStringLiteral("tvs_error_noSuchTV");
    case Kind::credentialsRefused: return QStringLiteral("tv_approve_error_credentials");
    case Kind::noConnection: return QStringLiteral("restore_error_noConnection");
    case Kind::unknown: return QStringLiteral("restore_error_unknown");
    }
    return {};
}

YourTVsModel::YourTVsModel(std::shared_ptr<DeviceLoginService> service, YourTVsRow* row,
                           DeviceCredentialsSource credentials, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_row(row)
    , m_credentials(std::move(credentials))
{
}

YourTVsModel::~YourTVsModel() = default;

template <typename T>
YourTVsModel::Notice YourTVsModel::noticeFor(const DeviceResponse<T>& outcome)
{
    if (const APIRefusal* refusal = outcome.refusal()) {
        if (refusal->code == QLatin1String("1"))
            return Notice::of(NoticeKind::credentialsRefused);
        if (refusal->code == DeviceLogin::noSuchTVCode)
            return Notice::of(NoticeKind::noSuchTV);
        return Notice::described(refusal->description, NoticeKind::unknown);
    }
    if (outcome.kind() == DeviceResponse<T>::Case::noConnection)
        return Notice::of(NoticeKind::noConnection);
    return Notice::of(NoticeKind::unknown);
}

void YourTVsModel::load()
{
    if (m_state.kind != StateKind::list)
        setState(State::of(StateKind::loading));
    fetch(++m_load);
}

QCoro::Task<> YourTVsModel::fetch(quint64 load)
{
    QPointer<YourTVsModel> self(this);
    QCoro::Task<std::optional<DeviceCredentials>> read = platform::Keychain::askSource<DeviceCredentials>(m_credentials);
    const std::optional<DeviceCredentials> credentials = co_await read;
    if (!self || load != m_load)
        co_return;
    if (!credentials) {
        setState(State::of(StateKind::failed));
        setNotice(Notice::of(NoticeKind::credentialsRefused));
        co_return;
    }
    const std::shared_ptr<DeviceLoginService> service = m_service;
    const DeviceResponse<QList<TVDevice>> outcome = co_await service->list(credentials->username, credentials->password);
    if (!self || load != m_load)
        co_return;
    if (m_row)
        m_row->record(outcome);
    if (outcome.isSuccess()) {
        setState(State::list(outcome.value()));
        if (!m_notice || m_notice->kind != NoticeKind::noSuchTV)
            setNotice(std::nullopt);
        co_return;
    }
    if (m_state.kind != StateKind::list)
        setState(State::of(StateKind::failed));
    setNotice(noticeFor(outcome));
}

void YourTVsModel::askSignOut(const TVDevice& device)
{
    if (!m_isWorking)
        setConfirming(device);
}

void YourTVsModel::cancelSignOut()
{
    setConfirming(std::nullopt);
}

void YourTVsModel::confirmSignOut()
{
    if (!m_confirming || m_isWorking)
        return;
    const TVDevice device = *m_confirming;
    setConfirming(std::nullopt);
    setNotice(std::nullopt);
    setWorking(true);
    signOut(device);
}

QCoro::Task<> YourTVsModel::signOut(TVDevice device)
{
    QPointer<YourTVsModel> self(this);
    QCoro::Task<std::optional<DeviceCredentials>> read = platform::Keychain::askSource<DeviceCredentials>(m_credentials);
    const std::optional<DeviceCredentials> credentials = co_await read;
    if (!self)
        co_return;
    if (!credentials) {
        setWorking(false);
        setNotice(Notice::of(NoticeKind::credentialsRefused));
        co_return;
    }
    const std::shared_ptr<DeviceLoginService> service = m_service;
    const DeviceResponse<NoValue> outcome = co_await service->revoke(device.id, credentials->username, credentials->password);
    if (!self)
        co_return;
    QList<TVDevice> remaining = m_state.devices;
    remaining.removeIf([&](const TVDevice& shown) { return shown.id == device.id; });
    if (outcome.isSuccess()) {
        // A list asked for before the sign-out may still name this television: it is dropped.
        ++m_load;
        setState(State::list(remaining));
        if (m_row)
            m_row->set(!remaining.isEmpty());
    } else if (outcome.refusalCode() == DeviceLogin::noSuchTVCode) {
        setState(State::list(remaining));
        setNotice(Notice::of(NoticeKind::noSuchTV));
        load();
    } else {
        setNotice(noticeFor(outcome));
    }
    setWorking(false);
}

void YourTVsModel::setState(const State& state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void YourTVsModel::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void YourTVsModel::setNotice(const std::optional<Notice>& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void YourTVsModel::setConfirming(const std::optional<TVDevice>& device)
{
    if (device == m_confirming)
        return;
    m_confirming = device;
    Q_EMIT confirmingChanged();
}
