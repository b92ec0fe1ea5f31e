#include "catalogue/ServerDescriptor.h"

#include "catalogue/ServerEndpoints.h"

#include <QUrl>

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

// Server lists run to thousands of entries: the common case is read directly, and anything
// unusual goes to the strict reader, which raises the error it would have raised anyway.
QString requiredText(const json::Object& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : object.required<QString>(key);
}

template <typename T>
std::optional<T> optionalValue(const json::Object& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (value.isBool())
            return value.toBool();
    } else {
        if (value.isString())
            return value.toString();
    }
    return object.optional<T>(key);
}

std::optional<SpareMode> spareFrom(const std::optional<QString>& text)
{
    return text ? spareModeFromRawValue(*text) : std::nullopt;
}

// Whether the unit at i is half of a surrogate pair that lacks its other half.
bool isLoneSurrogate(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

// A JSON string: quotes, backslashes, control characters and lone surrogates escaped (UTF-8
// cannot carry the latter), everything else as it is.
void appendJsonString(QString& json, QStringView text)
{
    json += u'"';
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && !(c >= 0xD800 && c < 0xE000 && isLoneSurrogate(text, i)))
            continue;
        json += text.mid(plain, i - plain);
        if (c == u'"' || c == u'\\') {
            json += u'\\';
            json += QChar(c);
        } else {
            json += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
        plain = i + 1;
    }
    json += text.mid(plain);
    json += u'"';
}

void appendMember(QString& json, const QString& key, const QString& value, bool first = false)
{
    if (!first)
        json += u',';
    appendJsonString(json, key);
    json += u':';
    appendJsonString(json, value);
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

QString ServerDescriptor::flagName(const QString& flag)
{
    const QUrl url(flag, QUrl::StrictMode);
    if (flag.isEmpty() || !url.isValid())
        return {};
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    return name;
}

std::optional<QString> ServerDescriptor::flagAssetName(const std::function<bool(const QString&)>& catalogueHasImage) const
{
    const QString name = flagName(m_flag);
    if (name.isEmpty())
        return std::nullopt;
    QString asset = QStringLiteral("Flags/") + name;
    if (!catalogueHasImage || !catalogueHasImage(asset))
        return std::nullopt;
    return asset;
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
    server.m_country = requiredText(object, kTitle);
    server.m_address = requiredText(object, kAddress);
    server.m_flag = requiredText(object, kFlag);
    server.m_remoteId = requiredText(object, kRemoteIdJson);
    server.m_wireguardPublicKey = optionalValue<QString>(object, kWgPubKeyJson);
    server.m_isDefault = optionalValue<bool>(object, kIsDefault).value_or(false);
    server.m_connectIP = normalisedConnectIP(optionalText(object.value(kIp)));
    server.m_spare = spareFrom(optionalText(object.value(kSpare)));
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

QList<ServerDescriptor> ServerDescriptor::fromCacheFileBytes(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray())
        return {};
    const QJsonArray entries = document.array();
    QList<ServerDescriptor> servers;
    servers.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
        if (std::optional<ServerDescriptor> server = fromCacheEntry(entry))
            servers.append(std::move(*server));
    }
    return servers;
}

QByteArray ServerDescriptor::cacheFileBytes(const QList<ServerDescriptor>& servers, const std::optional<QString>& defaultAddress)
{
    // Written as text directly: building a JSON document first costs several times more than
    // the write itself for a large list.
    QString json;
    json.reserve(servers.size() * 256 + 2);
    json += u'[';
    for (const ServerDescriptor& server : servers) {
        if (json.size() > 1)
            json += u',';
        json += u'{';
        appendMember(json, kAddress, server.m_address, true);
        appendMember(json, kTitle, server.m_country);
        appendMember(json, kFlag, server.m_flag);
        appendMember(json, kRemoteIdCache, server.m_remoteId);
        const bool isDefault = defaultAddress && sameText(server.m_address, *defaultAddress);
        json += isDefault ? QLatin1String(",\"isDefault\":true") : QLatin1String(",\"isDefault\":false");
        if (server.m_wireguardPublicKey)
            appendMember(json, kWgPubKeyCache, *server.m_wireguardPublicKey);
        if (server.m_connectIP)
            appendMember(json, kIp, *server.m_connectIP);
        if (server.m_spare)
            appendMember(json, kSpare, spareModeRawValue(*server.m_spare));
        json += u'}';
    }
    json += u']';
    return json.toUtf8();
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
    // Normalise once per element, not once per comparison; texts without units from U+D800 up
    // order the same by plain UTF-16 comparison, which is much faster.
    struct Key {
        QString text;
        bool plain;
    };
    std::vector<Key> keys;
    keys.reserve(servers.size());
    for (const ServerDescriptor& server : std::as_const(servers)) {
        QString text = server.m_country.normalized(QString::NormalizationForm_C);
        const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0xD800; });
        keys.push_back({std::move(text), plain});
    }
    std::vector<qsizetype> order(servers.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype x, qsizetype y) {
        const Key& a = keys[x];
        const Key& b = keys[y];
        return (a.plain && b.plain) ? QStringView(a.text).compare(b.text) < 0 : compareUnits(a.text, b.text) < 0;
    });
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
