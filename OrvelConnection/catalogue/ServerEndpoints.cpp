#include "catalogue/ServerEndpoints.h"

#include "platform/ReleaseAside.h"
#include "platform/UserDefaults.h"

#include <QMutex>

#include <arpa/inet.h>

const QString ServerEndpoints::lastConnectKey = QStringLiteral("serverEndpointLastConnect");

namespace {

// Texts compare as canonically composed Unicode; host names are ASCII, so this is cheap.
QString key(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

struct State {
    QMutex lock;
    ServerEndpoints::Table table;
    std::optional<std::pair<QString, ServerEndpoints::Target>> pinned;
    ServerEndpoints::RefreshOperation refresh;
};

State& state()
{
    static State instance;
    return instance;
}

std::optional<QString> ownIPv4(const Server& server)
{
    return ServerDescriptor::normalisedConnectIP(server.connectIP());
}

} // namespace

std::optional<QString> SpareAnswer::analyticsSpareLookup() const
{
    if (kind == Kind::address)
        return std::nullopt;
    if (status == 404)
        return QStringLiteral("none_now");
    if (status == 429)
        return QStringLiteral("daily_limit");
    return QStringLiteral("no_answer");
}

bool operator==(const SpareAnswer& a, const SpareAnswer& b)
{
    if (a.kind != b.kind)
        return false;
    return a.kind == SpareAnswer::Kind::address ? a.address == b.address : a.status == b.status;
}

ServerEndpoints::Table::Table(const QList<ServerDescriptor>& servers)
{
    for (const ServerDescriptor& server : servers) {
        const QString address = key(server.address());
        m_known.insert(address);
        if (const std::optional<QString> ip = ownIPv4(server))
            m_ips.insert(address, *ip);
        if (const std::optional<SpareMode> spare = server.spare())
            m_spares.insert(address, *spare);
    }
}

bool ServerEndpoints::Table::knows(const QString& address) const
{
    return m_known.contains(key(address));
}

QString ServerEndpoints::Table::host(const Server& server) const
{
    const QString address = key(server.address());
    if (m_known.contains(address))
        return m_ips.value(address, server.address());
    return ownIPv4(server).value_or(server.address());
}

std::optional<SpareMode> ServerEndpoints::Table::spare(const Server& server) const
{
    const QString address = key(server.address());
    if (m_known.contains(address)) {
        const auto it = m_spares.constFind(address);
        return it == m_spares.cend() ? std::nullopt : std::optional<SpareMode>(*it);
    }
    return server.spare();
}

ServerEndpoints::Table ServerEndpoints::table()
{
    QMutexLocker locker(&state().lock);
    return state().table;
}

void ServerEndpoints::setTable(Table table)
{
    Table replaced;
    {
        QMutexLocker locker(&state().lock);
        replaced = std::exchange(state().table, std::move(table));
    }
    platform::releaseAside(std::move(replaced));
}

void ServerEndpoints::setPinned(const QString& address, const Target& target)
{
    QMutexLocker locker(&state().lock);
    state().pinned = std::make_pair(address, target);
}

void ServerEndpoints::setRefresh(RefreshOperation refresh)
{
    QMutexLocker locker(&state().lock);
    state().refresh = std::move(refresh);
}

ServerEndpoints::RefreshOperation ServerEndpoints::refresh()
{
    QMutexLocker locker(&state().lock);
    return state().refresh;
}

QString ServerEndpoints::host(const Server& server)
{
    QMutexLocker locker(&state().lock);
    const auto& pinned = state().pinned;
    if (pinned && ServerDescriptor::sameText(pinned->first, server.address()))
        return pinned->second.host;
    return state().table.host(server);
}

std::optional<SpareMode> ServerEndpoints::spare(const Server& server)
{
    QMutexLocker locker(&state().lock);
    return state().table.spare(server);
}

ServerEndpoints::RetryStep ServerEndpoints::retryStep(const Server& server, const Target& tried, const Table& table)
{
    const std::optional<SpareMode> mode = table.spare(server);
    if (mode == SpareMode::fallback)
        return tried.isSpare ? RetryStep::none : RetryStep::spare;
    if (mode == SpareMode::first) {
        const QString host = table.host(server);
        if (tried.isSpare && isIPv4(host) && !ServerDescriptor::sameText(host, tried.host))
            return RetryStep::connectIP;
        return RetryStep::none;
    }
    if (tried.isSpare || ServerDescriptor::sameText(tried.host, server.address()))
        return RetryStep::none;
    return table.knows(server.address()) ? RetryStep::address : RetryStep::none;
}

void ServerEndpoints::rememberConnect(const QString& host, const QString& address, platform::UserDefaults& defaults)
{
    if (ServerDescriptor::sameText(host, address) || !isIPv4(host))
        return;
    defaults.set(lastConnectKey, QVariantMap {{host, address}});
}

QString ServerEndpoints::address(const QString& host, platform::UserDefaults& defaults)
{
    if (!isIPv4(host))
        return host;
    if (const std::optional<QVariantMap> stored = defaults.dictionary(lastConnectKey)) {
        const bool allTexts = std::all_of(stored->cbegin(), stored->cend(), [](const QVariant& value) {
            return value.metaType().id() == QMetaType::QString;
        });
        if (allTexts && stored->contains(host))
            return stored->value(host).toString();
    }
    QMutexLocker locker(&state().lock);
    const auto& pinned = state().pinned;
    if (pinned && ServerDescriptor::sameText(pinned->second.host, host))
        return pinned->first;
    const QHash<QString, QString>& ips = state().table.ips();
    for (auto it = ips.cbegin(); it != ips.cend(); ++it) {
        if (ServerDescriptor::sameText(it.value(), host))
            return it.key();
    }
    return host;
}

ServerDescriptor ServerEndpoints::savedSelection(const Server& server, const QString& host)
{
    std::optional<QString> connectIP;
    if (!ServerDescriptor::sameText(host, server.address()))
        connectIP = ServerDescriptor::normalisedConnectIP(host);
    return ServerDescriptor(server.country(), server.address(), server.flag(), server.remoteId(), server.isDefault(),
                            server.wireguardPublicKey(), connectIP, std::nullopt);
}

bool ServerEndpoints::isIPv4(const QString& text)
{
    // inet_pton reads a C string: an embedded NUL would hide what follows it.
    if (text.isEmpty() || text.size() > 15 || text.contains(QChar(0)))
        return false;
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    in_addr parsed {};
    return inet_pton(AF_INET, text.toLatin1().constData(), &parsed) == 1;
}

bool ServerEndpoints::isServerID(const QString& text)
{
    // Only ASCII letters lower-case to the letters of ".server", so the tail can be checked
    // letter by letter without lower-casing the whole text.
    static constexpr char16_t suffix[] = u".server";
    constexpr qsizetype length = 7;
    if (text.size() < length)
        return false;
    const char16_t* tail = QStringView(text).utf16() + text.size() - length;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = tail[i];
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower != suffix[i])
            return false;
    }
    return true;
}

void ServerEndpoints::decorate(QJsonObject& parameters)
{
    parameters.insert(QStringLiteral("ips"), 1);
}
