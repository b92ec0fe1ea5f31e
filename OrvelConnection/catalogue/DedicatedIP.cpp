#include "catalogue/DedicatedIP.h"

#include "catalogue/BundledServerList.h"
#include "catalogue/DedicatedIPNames.h"
#include "catalogue/EnglishRegionNames.h"
#include "platform/StrictReader.h"
#include "ultra/Ultra.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace {

// Where the service keeps its flag images: base, flag name, ".png".
const QString kFlagBase = QStringLiteral("https://cdn.orvelnet.com/flags/m/");

// Flag names that differ from the English region name.
const QHash<QString, QString>& flagNameExceptions()
{
    static const QHash<QString, QString> table {
        {QStringLiteral("BA"), QStringLiteral("Bosnia_and_Herzegovina")},
        {QStringLiteral("BS"), QStringLiteral("the_Bahamas")},
        {QStringLiteral("BW"), QStringLiteral("Bostswana")},
        {QStringLiteral("CD"), QStringLiteral("Democratic_Republic_of_the_Congo")},
        {QStringLiteral("CG"), QStringLiteral("Republic_of_the_Congo")},
        {QStringLiteral("CI"), QStringLiteral("Cote_d'Ivoire")},
        {QStringLiteral("CZ"), QStringLiteral("Czech_Republic")},
        {QStringLiteral("GB"), QStringLiteral("United_Kingdom")},
        {QStringLiteral("GM"), QStringLiteral("the_Gambia")},
        {QStringLiteral("HK"), QStringLiteral("Hong_Kong")},
        {QStringLiteral("US"), QStringLiteral("United_States")},
        {QStringLiteral("KZ"), QStringLiteral("Kazahstan")},
        {QStringLiteral("MD"), QStringLiteral("Moldavia")},
        {QStringLiteral("MK"), QStringLiteral("Macedonia")},
        {QStringLiteral("MM"), QStringLiteral("Burma_(Myanmar)")},
        {QStringLiteral("MO"), QStringLiteral("Macau")},
        {QStringLiteral("PS"), QStringLiteral("Palestine")},
        {QStringLiteral("QA"), QStringLiteral("Quatar")},
        {QStringLiteral("SZ"), QStringLiteral("Swaziland")},
        {QStringLiteral("TL"), QStringLiteral("Timor_Leste")},
        {QStringLiteral("UK"), QStringLiteral("United_Kingdom")},
        {QStringLiteral("VA"), QStringLiteral("Holy_See_(Vatican_City)")},
    };
    return table;
}

std::optional<QString> flagName(const QString& countryCode)
{
    const QString code = countryCode.toUpper();
    const auto exception = flagNameExceptions().constFind(code);
    if (exception != flagNameExceptions().cend())
        return *exception;
    if (code.size() != 2)
        return std::nullopt;
    std::optional<QString> name = EnglishRegionNames::name(code);
    if (!name)
        return std::nullopt;
    return name->replace(QStringLiteral(" & "), QStringLiteral(" and ")).replace(QLatin1Char(' '), QLatin1Char('_'));
}

// The reading rules of one reply entry.
class EntryReader {
public:
    explicit EntryReader(const QJsonObject& entry)
        : m_entry(entry)
    {
    }

    // A text trimmed of blanks; none when not a text or empty.
    std::optional<QString> text(const QString& key) const
    {
        const QJsonValue value = m_entry.value(key);
        if (!value.isString())
            return std::nullopt;
        const QString trimmed = ServerDescriptor::trimmedBlanks(value.toString());
        return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    }
    // A number that is not a boolean (the JSON reader keeps the two apart).
    std::optional<QJsonValue> numeric(const QString& key) const
    {
        const QJsonValue value = m_entry.value(key);
        return value.isDouble() ? std::optional<QJsonValue>(value) : std::nullopt;
    }
    // A number, else a text holding a decimal number.
    std::optional<double> number(const QString& key) const
    {
        if (const std::optional<QJsonValue> value = numeric(key))
            return value->toDouble();
        if (const std::optional<QString> written = text(key))
            return platform::StrictReader::decimal(*written, platform::StrictReader::Sign::plusOrMinus);
        return std::nullopt;
    }
    // A boolean, or a number equal to 0 or 1; false otherwise.
    bool flag(const QString& key) const { return Ultra::boolean(m_entry.value(key)).value_or(false); }

private:
    const QJsonObject& m_entry;
};

std::optional<QString> upper(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(text->toUpper()) : std::nullopt;
}

void hashOptional(size_t& seed, const std::optional<QString>& value)
{
    seed = qHashMulti(seed, value.has_value(), value.value_or(QString()));
}

void hashOptional(size_t& seed, const std::optional<double>& value)
{
    seed = qHashMulti(seed, value.has_value(), value.value_or(0.0));
}

bool isFiniteOrAbsent(const std::optional<double>& value)
{
    return !value || std::isfinite(*value);
}

} // namespace

DedicatedIP::DedicatedIP(Fields fields)
    : m(std::move(fields))
{
    m.connectIP = ServerDescriptor::normalisedConnectIP(m.connectIP);
}

std::optional<DedicatedIP> DedicatedIP::fromReply(const QJsonObject& entry)
{
    const EntryReader read(entry);
    std::optional<QString> status = read.text(QStringLiteral("status"));
    if (status)
        status = status->toLower();
    const bool trial = read.flag(QStringLiteral("trial"));

    Fields f;
    if (const std::optional<QString> id = read.text(QStringLiteral("id")))
        f.id = *id;
    else if (const std::optional<QJsonValue> number = read.numeric(QStringLiteral("id")))
        f.id = Ultra::numberText(*number);
    else
        return std::nullopt;
    const std::optional<QString> title = read.text(QStringLiteral("title"));
    if (!title)
        return std::nullopt;
    f.title = *title;
    f.countryCode = upper(read.text(QStringLiteral("country")));
    f.flag = read.text(QStringLiteral("flag")).value_or(QString());
    f.isTrial = trial;

    if (status == QLatin1String("pending")) {
        f.isPending = true;
        return DedicatedIP(std::move(f));
    }

    const std::optional<QString> hostname = read.text(QStringLiteral("hostname"));
    const std::optional<QString> key = read.text(QStringLiteral("wgpubkey"));
    if (!hostname || !key)
        return std::nullopt;
    static const QSet<QString> usable {QStringLiteral("active"), QStringLiteral("ending"),
                                       QStringLiteral("ip_change_pending")};
    if (!status || !usable.contains(*status))
        return std::nullopt;

    const std::optional<double> lat = read.number(QStringLiteral("lat"));
    const std::optional<double> lon = read.number(QStringLiteral("lon"));
    // Both or neither; a not-a-number fails the bounds.
    if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180) {
        f.latitude = lat;
        f.longitude = lon;
    }
    f.hostname = *hostname;
    f.ip = read.text(QStringLiteral("ip")).value_or(QString());
    f.wireguardPublicKey = key;
    f.isEnding = status == QLatin1String("ending");
    f.expires = read.text(QStringLiteral("expires"));
    f.isChangingIP = status == QLatin1String("ip_change_pending") || read.flag(QStringLiteral("ip_change_pending"));
    f.connectIP = read.text(QStringLiteral("connect_ip"));
    return DedicatedIP(std::move(f));
}

std::optional<QList<DedicatedIP>> DedicatedIP::list(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<DedicatedIP> out;
    QSet<QString> ids;
    QSet<QString> hosts;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            continue;
        std::optional<DedicatedIP> entry = fromReply(element.toObject());
        if (!entry || ids.contains(entry->id()))
            continue;
        if (!entry->isPending()) {
            const QString host = entry->hostname().toLower();
            if (hosts.contains(host))
                continue;
            hosts.insert(host);
        }
        ids.insert(entry->id());
        out.append(std::move(*entry));
    }
    return out;
}

bool DedicatedIP::works(VPNConnectionType type)
{
    return group(type) == VPNConnectionGroup::wireguard;
}

QString DedicatedIP::displayName() const
{
    if (!m.isShared) {
        if (const std::optional<QString> name = DedicatedIPNames::name(m.id))
            return *name == DedicatedIPNames::useDefault ? defaultName() : *name;
    }
    return m.serverName ? *m.serverName : defaultName();
}

QString DedicatedIP::defaultName() const
{
    std::optional<QString> code = m.countryCode;
    if (!code) {
        if (const std::optional<BundledPlaces::Place> place = BundledPlaces::place(m.title))
            code = place->countryCode;
    }
    if (!code)
        return m.title;
    if (!m.isPending && !m.ip.isEmpty())
        return *code + QLatin1Char(' ') + m.ip;
    return *code;
}

QString DedicatedIP::countryName() const
{
    const qsizetype dash = m.title.lastIndexOf(QLatin1String(" - "));
    if (dash < 0)
        return m.title;
    const QString part = m.title.left(dash).trimmed();
    return part.isEmpty() ? m.title : part;
}

QString DedicatedIP::city() const
{
    const qsizetype dash = m.title.lastIndexOf(QLatin1String(" - "));
    if (dash < 0)
        return m.title;
    const QString part = m.title.mid(dash + 3).trimmed();
    return part.isEmpty() ? m.title : part;
}

QString DedicatedIP::flagURL() const
{
    if (!m.flag.isEmpty())
        return m.flag;
    if (m.countryCode) {
        if (const std::optional<QString> name = flagName(*m.countryCode))
            return kFlagBase + *name + QStringLiteral(".png");
    }
    const std::optional<BundledPlaces::Place> place = BundledPlaces::place(m.title);
    return place ? place->flag : QString();
}

std::optional<QDateTime> DedicatedIP::endDate() const
{
    if (!m.expires)
        return std::nullopt;
    const std::optional<QDate> date = platform::StrictReader::fullDate(*m.expires);
    if (!date)
        return std::nullopt;
    return QDateTime(*date, QTime(0, 0), QTimeZone::utc());
}

std::optional<QString> DedicatedIP::endDateText() const
{
    const std::optional<QDateTime> end = endDate();
    if (!end)
        return std::nullopt;
    // Day and abbreviated month in the order the user's locale writes dates.
    const QLocale locale;
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = pattern.indexOf(QLatin1Char('d'));
    const qsizetype month = pattern.indexOf(QLatin1Char('M'));
    const bool monthFirst = month >= 0 && day >= 0 && month < day;
    return locale.toString(end->date(), monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM"));
}

ServerDescriptor DedicatedIP::descriptor() const
{
    return ServerDescriptor(displayName(), m.hostname, flagURL(), m.hostname, false, m.wireguardPublicKey,
                            ServerDescriptor::normalisedConnectIP(m.connectIP));
}

DedicatedIP DedicatedIP::decode(const json::Object& o)
{
    const auto flag = [&o](const char* key) { return o.optional<bool>(QLatin1String(key)).value_or(false); };
    Fields f;
    f.id = o.required<QString>(QStringLiteral("id"));
    f.title = o.required<QString>(QStringLiteral("title"));
    f.countryCode = o.optional<QString>(QStringLiteral("countryCode"));
    f.flag = o.required<QString>(QStringLiteral("flag"));
    f.hostname = o.required<QString>(QStringLiteral("hostname"));
    f.ip = o.required<QString>(QStringLiteral("ip"));
    f.connectIP = o.optional<QString>(QStringLiteral("connectIP"));
    f.wireguardPublicKey = o.optional<QString>(QStringLiteral("wireguardPublicKey"));
    f.latitude = o.optional<double>(QStringLiteral("latitude"));
    f.longitude = o.optional<double>(QStringLiteral("longitude"));
    f.isEnding = o.required<bool>(QStringLiteral("isEnding"));
    f.expires = o.optional<QString>(QStringLiteral("expires"));
    f.isPending = flag("isPending");
    f.isTrial = flag("isTrial");
    f.isChangingIP = flag("isChangingIP");
    f.isUltra = flag("isUltra");
    f.isPaused = flag("isPaused");
    f.isShared = flag("isShared");
    f.ownerName = o.optional<QString>(QStringLiteral("ownerName"));
    f.serverName = o.optional<QString>(QStringLiteral("serverName"));
    return DedicatedIP(std::move(f));
}

QJsonObject DedicatedIP::toJson() const
{
    json::Writer w;
    w.add(QStringLiteral("id"), m.id)
        .add(QStringLiteral("title"), m.title)
        .add(QStringLiteral("countryCode"), m.countryCode)
        .add(QStringLiteral("flag"), m.flag)
        .add(QStringLiteral("hostname"), m.hostname)
        .add(QStringLiteral("ip"), m.ip)
        .add(QStringLiteral("wireguardPublicKey"), m.wireguardPublicKey)
        .add(QStringLiteral("latitude"), m.latitude)
        .add(QStringLiteral("longitude"), m.longitude)
        .add(QStringLiteral("isEnding"), m.isEnding)
        .add(QStringLiteral("expires"), m.expires)
        .add(QStringLiteral("isPending"), m.isPending)
        .add(QStringLiteral("isTrial"), m.isTrial)
        .add(QStringLiteral("isChangingIP"), m.isChangingIP)
        .add(QStringLiteral("isUltra"), m.isUltra)
        .add(QStringLiteral("isPaused"), m.isPaused)
        .add(QStringLiteral("isShared"), m.isShared)
        .add(QStringLiteral("ownerName"), m.ownerName)
        .add(QStringLiteral("serverName"), m.serverName)
        .add(QStringLiteral("connectIP"), m.connectIP);
    return w.object();
}

bool DedicatedIP::isEncodable() const
{
    return isFiniteOrAbsent(m.latitude) && isFiniteOrAbsent(m.longitude);
}

std::optional<QByteArray> DedicatedIP::encoded() const
{
    if (!isEncodable())
        return std::nullopt;
    return json::encode(*this);
}

std::optional<QByteArray> DedicatedIP::encoded(const QList<DedicatedIP>& entries)
{
    for (const DedicatedIP& entry : entries) {
        if (!entry.isEncodable())
            return std::nullopt;
    }
    return json::encode(entries);
}

size_t qHash(const DedicatedIP& entry, size_t seed) noexcept
{
    const DedicatedIP::Fields& f = entry.m;
    seed = qHashMulti(seed, f.id, f.title);
    hashOptional(seed, f.countryCode);
    seed = qHashMulti(seed, f.flag, f.hostname, f.ip);
    hashOptional(seed, f.connectIP);
    hashOptional(seed, f.wireguardPublicKey);
    hashOptional(seed, f.latitude);
    hashOptional(seed, f.longitude);
    seed = qHashMulti(seed, f.isEnding);
    hashOptional(seed, f.expires);
    seed = qHashMulti(seed, f.isPending, f.isTrial, f.isChangingIP, f.isUltra, f.isPaused, f.isShared);
    hashOptional(seed, f.ownerName);
    hashOptional(seed, f.serverName);
    return seed;
}
