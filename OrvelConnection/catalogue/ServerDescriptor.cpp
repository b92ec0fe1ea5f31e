#include "catalogue/ServerDescriptor.h"

#include "catalogue/ServerEndpoints.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("title");
const QString kAddress = QStringLiteral("address");
const QString kFlag = QStringLiteral("flag");
const QString kRemoteIdJson = QStringLiteral("remoteid");
const QString kRemoteIdCache = QStringLiteral("remoteId");
const QString kWgPubKeyJson = QStringLiteral("wgpubkey");
const QString kWgPubKeyCache = QStringLiteral("wireguardPublicKey");
const QString kIsDefault = QStringLiteral("isDefault");
const QString kIp = QStringLiteral("ip");
const QString kSpare = QStringLiteral("spare");

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

std::optional<QString> optionalText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

std::optional<SpareMode> spareFrom(const std::optional<QString>& text)
{
    return text ? spareModeFromRawValue(*text) : std::nullopt;
}

// UTF-16 units compare like scalar values except that surrogates (above U+FFFF) must sort after
// U+E000..U+FFFF; shifting the two ranges fixes that.
inline char16_t scalarOrderKey(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
}

int compareUnits(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return scalarOrderKey(pa[i]) < scalarOrderKey(pb[i]) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

QString spareModeRawValue(SpareMode mode)
{
    return mode == SpareMode::first ? QStringLiteral("first") : QStringLiteral("fallback");
}

std::optional<SpareMode> spareModeFromRawValue(const QString& text)
{
    if (text == QLatin1String("first"))
        return SpareMode::first;
    if (text == QLatin1String("fallback"))
        return SpareMode::fallback;
    return std::nullopt;
}

ServerDescriptor::ServerDescriptor(QString country, QString address, QString flag, QString remoteId, bool isDefault,
                                   std::optional<QString> wireguardPublicKey, std::optional<QString> connectIP,
                                   std::optional<SpareMode> spare)
    : m_country(std::move(country))
    , m_address(std::move(address))
    , m_flag(std::move(flag))
    , m_remoteId(std::move(remoteId))
    , m_isDefault(isDefault)
    , m_wireguardPublicKey(std::move(wireguardPublicKey))
    , m_connectIP(normalisedConnectIP(connectIP))
    , m_spare(spare)
{
}

ServerDescriptor::ServerDescriptor(const Server& server)
    : ServerDescriptor(server.country(), server.address(), server.flag(), server.remoteId(), server.isDefault(),
                       server.wireguardPublicKey(), server.connectIP(), server.spare())
{
}

ServerDescriptor ServerDescriptor::withoutConnectIP() const
{
    ServerDescriptor copy = *this;
    copy.m_connectIP.reset();
    copy.m_spare.reset();
    return copy;
}

ServerDescriptor ServerDescriptor::withIsDefault(bool isDefault) const
{
    ServerDescriptor copy = *this;
    copy.m_isDefault = isDefault;
    return copy;
}

ServerDescriptor ServerDescriptor::decode(const json::Object& object)
{
    ServerDescriptor server;
    server.m_country = object.required<QString>(kTitle);
    server.m_address = object.required<QString>(kAddress);
    server.m_flag = object.required<QString>(kFlag);
    server.m_remoteId = object.required<QString>(kRemoteIdJson);
    server.m_wireguardPublicKey = object.optional<QString>(kWgPubKeyJson);
    server.m_isDefault = object.optional<bool>(kIsDefault).value_or(false);
    server.m_connectIP = normalisedConnectIP(object.lenient<QString>(kIp));
    server.m_spare = spareFrom(object.lenient<QString>(kSpare));
    return server;
}

QJsonObject ServerDescriptor::toJson() const
{
    QJsonObject object {
        {kAddress, m_address}, {kFlag, m_flag}, {kIsDefault, m_isDefault}, {kTitle, m_country}, {kRemoteIdJson, m_remoteId},
    };
    if (m_wireguardPublicKey)
        object.insert(kWgPubKeyJson, *m_wireguardPublicKey);
    if (m_connectIP)
        object.insert(kIp, *m_connectIP);
    if (m_spare)
        object.insert(kSpare, spareModeRawValue(*m_spare));
    return object;
}

std::optional<ServerDescriptor> ServerDescriptor::fromCacheEntry(const QJsonValue& value)
{
    // Read by hand: the cache spells some keys differently and requires "isDefault".
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject entry = value.toObject();
    const QJsonValue title = entry.value(kTitle);
    const QJsonValue address = entry.value(kAddress);
    const QJsonValue flag = entry.value(kFlag);
    const QJsonValue remoteId = entry.value(kRemoteIdCache);
    const QJsonValue isDefault = entry.value(kIsDefault);
    if (!title.isString() || !address.isString() || !flag.isString() || !remoteId.isString() || !isDefault.isBool())
        return std::nullopt;
    std::optional<QString> key = optionalText(entry.value(kWgPubKeyJson));
    if (!key)
        key = optionalText(entry.value(kWgPubKeyCache));
    return ServerDescriptor(title.toString(), address.toString(), flag.toString(), remoteId.toString(), isDefault.toBool(),
                            std::move(key), optionalText(entry.value(kIp)), spareFrom(optionalText(entry.value(kSpare))));
}

QJsonObject ServerDescriptor::toCacheEntry(bool isDefault) const
{
    QJsonObject entry {
        {kAddress, m_address}, {kTitle, m_country}, {kFlag, m_flag}, {kRemoteIdCache, m_remoteId}, {kIsDefault, isDefault},
    };
    if (m_wireguardPublicKey)
        entry.insert(kWgPubKeyCache, *m_wireguardPublicKey);
    if (m_connectIP)
        entry.insert(kIp, *m_connectIP);
    if (m_spare)
        entry.insert(kSpare, spareModeRawValue(*m_spare));
    return entry;
}

QString ServerDescriptor::trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return (begin == 0 && end == text.size()) ? text : text.mid(begin, end - begin);
}

std::optional<QString> ServerDescriptor::normalisedConnectIP(const std::optional<QString>& candidate)
{
    if (!candidate)
        return std::nullopt;
    QString trimmed = trimmedBlanks(*candidate);
    if (!ServerEndpoints::isIPv4(trimmed))
        return std::nullopt;
    return trimmed;
}

int ServerDescriptor::compareScalarValues(const QString& a, const QString& b)
{
    return compareUnits(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C));
}

bool ServerDescriptor::sameText(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

void ServerDescriptor::sortByCountry(QList<ServerDescriptor>& servers)
{
    // Normalise once per element, not once per comparison.
    std::vector<QString> keys;
    keys.reserve(servers.size());
    for (const ServerDescriptor& server : std::as_const(servers))
        keys.push_back(server.m_country.normalized(QString::NormalizationForm_C));
    std::vector<qsizetype> order(servers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](qsizetype x, qsizetype y) { return compareUnits(keys[x], keys[y]) < 0; });
    if (std::is_sorted(order.begin(), order.end()))
        return;
    QList<ServerDescriptor> sorted;
    sorted.reserve(servers.size());
    for (qsizetype i : order)
        sorted.append(std::move(servers[i]));
    servers = std::move(sorted);
}

QList<ServerDescriptor> ServerDescriptor::sortedByCountry(QList<ServerDescriptor> servers)
{
    sortByCountry(servers);
    return servers;
}

bool operator==(const ServerDescriptor& a, const ServerDescriptor& b)
{
    return a.m_country == b.m_country && a.m_address == b.m_address && a.m_flag == b.m_flag && a.m_remoteId == b.m_remoteId
        && a.m_isDefault == b.m_isDefault && a.m_wireguardPublicKey == b.m_wireguardPublicKey
        && a.m_connectIP == b.m_connectIP && a.m_spare == b.m_spare;
}

size_t qHash(const ServerDescriptor& server, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, server.m_country);
    seed = combine(seed, server.m_address);
    seed = combine(seed, server.m_flag);
    seed = combine(seed, server.m_remoteId);
    seed = combine(seed, server.m_isDefault);
    const auto optional = [&](const std::optional<QString>& value) {
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    };
    optional(server.m_wireguardPublicKey);
    optional(server.m_connectIP);
    optional(server.m_spare ? std::optional<QString>(spareModeRawValue(*server.m_spare)) : std::nullopt);
    return seed;
}
