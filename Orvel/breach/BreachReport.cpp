/*
 * Turns a JSON body into a breach report and derives from it the state, counts, dates and texts to
 * show. fromJson leads to decode, which reads the nested types through their own decode methods,
 * keeps the hits as they came and merges breaches of the same name. State and the breach counts
 * then read the merged list, while scoped goes back to the hits to build a report for one address.
 * Query results are not cached, so they follow the fields as they stand, and canCheckDate and
 * relativeTimeText also depend on the clock.
 */
#include "BreachReport.h"

#include "BreachText.h"
#include "resources/L10n.h"

#include "platform/Clock.h"
#include "platform/StrictReader.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace {

// Only an absent value gives the fallback. One that is present but does not read as T fails the
// decode, which is the difference from lenientOr.
template <typename T>
T valueOr(const json::Object& object, const char* key, T fallback)
{
    return object.optional<T>(QLatin1String(key)).value_or(std::move(fallback));
}

// Absent or of the wrong type: the fallback.
template <typename T>
T lenientOr(const json::Object& object, const char* key, T fallback)
{
    return object.lenient<T>(QLatin1String(key)).value_or(std::move(fallback));
}

// The elements that decode, in order; one that does not is left out.
template <typename T>
QList<T> decodableElements(const QJsonArray& list)
{
    QList<T> out;
    for (const QJsonValue& item : list) {
        auto element = json::decode<T>(item);
        if (element)
            out.append(std::move(element).value());
    }
    return out;
}

} // namespace

BreachReport::Watch BreachReport::Watch::decode(const json::Object& o)
{
    Watch w;
    w.enabled = valueOr(o, "enabled", false);
    w.emailAlerts = valueOr(o, "email_alerts", false);
    w.status = valueOr(o, "status", QStringLiteral("new"));
    w.checkedAt = valueOr(o, "checked_at", QString());
    w.nextCheck = valueOr(o, "next_check", QString());
    w.canCheckAt = valueOr(o, "can_check_at", QString());
    w.pending = valueOr(o, "pending", false);
    return w;
}

BreachReport::DataClassCount BreachReport::DataClassCount::decode(const json::Object& o)
{
    return {o.required<QString>(QStringLiteral("class")), o.required<qint64>(QStringLiteral("n"))};
}

BreachReport::Summary BreachReport::Summary::decode(const json::Object& o)
{
    Summary s;
    s.total = valueOr(o, "total", qint64(0));
    s.unreviewed = valueOr(o, "unreviewed", qint64(0));
    s.dataClasses = valueOr(o, "data_classes", QList<DataClassCount>());
    return s;
}

BreachReport::Breach BreachReport::Breach::decode(const json::Object& o)
{
    Breach b;
    b.name = o.required<QString>(QStringLiteral("name"));
    // The name must be read before this line, since it stands in for a missing title.
    b.title = valueOr(o, "title", b.name);
    b.domain = valueOr(o, "domain", QString());
    b.breachDate = valueOr(o, "breach_date", QString());
    b.pwnCount = valueOr(o, "pwn_count", qint64(0));
    b.dataClasses = valueOr(o, "data_classes", QList<QString>());
    b.description = valueOr(o, "description", QString());
    b.verified = valueOr(o, "verified", true);
    b.sensitive = valueOr(o, "sensitive", false);
    b.spamList = valueOr(o, "spam_list", false);
    b.foundAt = valueOr(o, "found_at", QString());
    b.acknowledgedAt = valueOr(o, "acknowledged_at", QString());
    // A list wins over the single address, even when it is empty. With neither, emails stays
    // empty, which scoped takes to mean the login address.
    if (const auto list = o.lenient<QList<QString>>(QStringLiteral("emails")))
        b.emails = *list;
    else if (const auto one = o.lenient<QString>(QStringLiteral("email")); one && !one->isEmpty())
        b.emails = {*one};
    return b;
}

// Only the address itself is required. A wrong type elsewhere falls back to a default, so a
// malformed total reads as 0 and the entry still stays in the list.
BreachReport::Address BreachReport::Address::decode(const json::Object& o)
{
    Address a;
    a.email = o.required<QString>(QStringLiteral("email"));
    a.kind = lenientOr(o, "kind", QStringLiteral("login"));
    a.state = lenientOr(o, "state", QStringLiteral("active"));
    a.status = lenientOr(o, "status", QStringLiteral("new"));
    a.checkedAt = lenientOr(o, "checked_at", QString());
    a.total = lenientOr(o, "total", qint64(0));
    a.unreviewed = lenientOr(o, "unreviewed", qint64(0));
    a.sentAt = lenientOr(o, "sent_at", QString());
    a.canResendAt = lenientOr(o, "can_resend_at", QString());
    return a;
}

BreachReport BreachReport::decode(const json::Object& o)
{
    BreachReport r;
    r.eligible = o.required<bool>(QStringLiteral("eligible"));
    r.email = valueOr(o, "email", QString());
    r.watch = o.required<Watch>(QStringLiteral("watch"));
    r.summary = valueOr(o, "summary", Summary());
    // One breach that does not read fails the report: a report without it could say all is clear.
    r.breaches = valueOr(o, "breaches", QList<Breach>());
    // Taken before the merge below, so that without a usable hits list the fallback still holds
    // one entry per copy. After merging, scoped could no longer tell which address had reviewed
    // its copy.
    r.hits = o.lenient<QList<Breach>>(QStringLiteral("hits")).value_or(r.breaches);
    r.locked = valueOr(o, "locked", false);
    r.count = o.optional<qint64>(QStringLiteral("count"));
    r.canPreview = valueOr(o, "can_preview", false);
    r.sourceURL = o.optional<QString>(QStringLiteral("source_url"));
    // Addresses are read more leniently than breaches: anything but an array leaves the list
    // empty, and a bad element costs only itself, not the report.
    const QJsonValue emails = o.value(QStringLiteral("emails"));
    if (emails.isArray())
        r.emails = decodableElements<Address>(emails.toArray());
    r.limit = o.lenient<qint64>(QStringLiteral("limit"));
    r.used = o.lenient<qint64>(QStringLiteral("used"));
    r.breaches = mergeDuplicates(r.breaches);
    return r;
}

// Gives nothing when the body cannot be decoded, for instance when eligible or watch is missing; a
// partly filled report is never returned.
std::optional<BreachReport> BreachReport::fromJson(const QByteArray& body)
{
    return json::decode<BreachReport>(body).toOptional();
}

// Keeps the order of first appearance and the first copy's title, counts and texts; later copies
// add only their addresses and review state. For example, a reviewed copy for address A and an
// unreviewed one for B become one unreviewed breach listing A and B.
QList<BreachReport::Breach> BreachReport::mergeDuplicates(const QList<Breach>& breaches)
{
    QList<Breach> out;
    // Holds positions in out rather than pointers, because appending may move the elements.
    QHash<QString, qsizetype> index;
    for (const Breach& breach : breaches) {
        const auto found = index.constFind(breach.name);
        if (found == index.cend()) {
            index.insert(breach.name, out.size());
            out.append(breach);
            continue;
        }
        Breach& first = out[*found];
        for (const QString& address : breach.emails) {
            if (!first.emails.contains(address))
                first.emails.append(address);
        }
        // Unreviewed wins: one unreviewed copy keeps the breach on the review list.
        if (first.acknowledgedAt.isEmpty() || breach.acknowledgedAt.isEmpty())
            first.acknowledgedAt.clear();
    }
    return out;
}

// The first match wins, so the order is part of the result. Breaches already found are still shown
// to someone no longer eligible, and a running check hides every later state. The status is tested
// before the empty list, so that a failed or missing check is not reported as no breaches.
BreachReport::State BreachReport::state() const
{
    if (!eligible && breaches.isEmpty())
        return State::ineligible;
    if (watch.pending)
        return State::checking;
    if (!watch.enabled)
        return State::off;
    if (watch.status == QLatin1String("new"))
        return State::notChecked;
    if (watch.status == QLatin1String("error"))
        return State::failed;
    if (breaches.isEmpty())
        return State::noBreaches;
    if (unreviewedBreaches().isEmpty())
        return State::allReviewed;
    return State::toReview;
}

QList<BreachReport::Breach> BreachReport::unreviewedBreaches() const
{
    QList<Breach> out;
    std::copy_if(breaches.cbegin(), breaches.cend(), std::back_inserter(out),
                 [](const Breach& b) { return b.acknowledgedAt.isEmpty(); });
    return out;
}

namespace {

// Counts by name, so copies of one breach count once even in a list that has not been merged.
int distinctNames(const QList<BreachReport::Breach>& breaches)
{
    QSet<QString> names;
    for (const auto& breach : breaches)
        names.insert(breach.name);
    return int(names.size());
}

} // namespace

int BreachReport::unreviewedCount() const
{
    return distinctNames(unreviewedBreaches());
}

int BreachReport::breachCount() const
{
    return distinctNames(breaches);
}

QList<BreachReport::Address> BreachReport::activeEmails() const
{
    QList<Address> out;
    std::copy_if(emails.cbegin(), emails.cend(), std::back_inserter(out),
                 [](const Address& a) { return a.state == QLatin1String("active"); });
    return out;
}

// Relies on the totals the addresses carry, not on the breach list; paused, declined and waiting
// addresses are left out.
int BreachReport::exposedAddressCount() const
{
    const QList<Address> active = activeEmails();
    return int(std::count_if(active.cbegin(), active.cend(), [](const Address& a) { return a.total > 0; }));
}

// The reported number wins, even when it is 0. Otherwise every address that is not declined takes
// a place: one active, one paused and one declined give 2.
qint64 BreachReport::usedCount() const
{
    if (used)
        return *used;
    return std::count_if(emails.cbegin(), emails.cend(), [](const Address& a) { return a.state != QLatin1String("declined"); });
}

// The latest of the watch's own check and those of the active addresses. Texts that do not parse
// are skipped, so the result is empty only when none of them does.
std::optional<QDateTime> BreachReport::lastCheckedDate() const
{
    std::optional<QDateTime> latest;
    const auto consider = [&latest](const QString& text) {
        const auto date = parseDate(text);
        if (date && (!latest || *date > *latest))
            latest = date;
    };
    for (const Address& address : activeEmails()) {
        if (!address.checkedAt.isEmpty())
            consider(address.checkedAt);
    }
    consider(watch.checkedAt);
    return latest;
}

// A date comes back only while it lies in the future; a missing, unreadable or already reached
// time gives nothing.
std::optional<QDateTime> BreachReport::canCheckDate() const
{
    const auto date = parseDate(watch.canCheckAt);
    if (date && *date > platform::Clock::shared().now())
        return date;
    return std::nullopt;
}

// The address is matched exactly, including case. The result carries no address list, limit, used
// number or data class counts, and count is still that of the whole report.
BreachReport BreachReport::scoped(const QString& address) const
{
    const auto found = std::find_if(emails.cbegin(), emails.cend(), [&](const Address& a) { return a.email == address; });
    const bool known = found != emails.cend();
    // The known test must come first, as found may be the end iterator.
    const bool isLogin = known && found->kind == QLatin1String("login");

    QList<Breach> selected;
    for (const Breach& breach : hits) {
        // A hit that names no address belongs to the login address; for an unknown address it is
        // left out.
        if (breach.emails.contains(address) || (breach.emails.isEmpty() && isLogin))
            selected.append(breach);
    }

    BreachReport r;
    r.eligible = eligible;
    r.locked = locked;
    r.count = count;
    r.canPreview = canPreview;
    r.sourceURL = sourceURL;
    r.email = address;
    r.watch = watch;
    // An active address brings its own status and, if it has one, its check time. Any other known
    // address is reset to unchecked, so the account's last check is not shown as its own. An
    // unknown address keeps the watch unchanged.
    if (known && found->state == QLatin1String("active")) {
        r.watch.status = found->status;
        if (!found->checkedAt.isEmpty())
            r.watch.checkedAt = found->checkedAt;
    } else if (known) {
        r.watch.status = QStringLiteral("new");
        r.watch.checkedAt.clear();
        r.watch.nextCheck.clear();
    }
    // Merging comes after the selection, so a copy left unreviewed at another address does not
    // reopen a breach reviewed at this one. The summary is then counted from the merged list.
    r.breaches = mergeDuplicates(selected);
    r.hits = selected;
    r.summary.total = r.breaches.size();
    r.summary.unreviewed = r.unreviewedBreaches().size();
    return r;
}

// The state is settled before the counts, and the counts before the status. An active address with
// total 5 and unreviewed 2 is toReview with 2; with unreviewed 0 it is allReviewed, whatever its
// status says. An unlisted state counts as waiting, and an unlisted status, "error" among them, as
// unknownStatus.
BreachReport::Address::Phase BreachReport::Address::phase() const
{
    using K = Phase::Kind;
    if (state == QLatin1String("declined"))
        return {K::declined};
    if (state == QLatin1String("paused"))
        return {K::paused};
    if (state != QLatin1String("active"))
        return {K::waiting};
    if (unreviewed > 0)
        return {K::toReview, unreviewed};
    if (total > 0)
        return {K::allReviewed};
    if (status == QLatin1String("new"))
        return {K::notChecked};
    if (status == QLatin1String("ok") || status == QLatin1String("found"))
        return {K::noBreaches};
    return {K::unknownStatus};
}

// Matching is exact and case-sensitive, so compare the names as received, not the texts from
// dataClassText.
const QSet<QString>& BreachReport::sensitiveDataClasses()
{
    static const QSet<QString> names {
        QStringLiteral("Passwords"), QStringLiteral("Password hints"), QStringLiteral("Credit cards"),
        QStringLiteral("Partial credit card data"), QStringLiteral("Bank account numbers"),
        QStringLiteral("Security questions and answers"), QStringLiteral("Auth tokens"),
        QStringLiteral("Government issued IDs"), QStringLiteral("Social security numbers"),
        QStringLiteral("Passport numbers"), QStringLiteral("Private messages"), QStringLiteral("Credit card CVV")};
    return names;
}

std::optional<QDateTime> BreachReport::parseDate(const QString& text)
{
    // Full date, full time and a zone designator are all required; fractional seconds are optional.
    return platform::StrictReader::dateTime(text, {.fraction = true});
}

std::optional<QDateTime> BreachReport::parseBreachDate(const QString& text)
{
    const std::optional<QDate> day = platform::StrictReader::fullDate(text);
    if (!day)
        return std::nullopt;
    // Midnight in UTC, so reading the date back gives the same day in every time zone; converting
    // to local time first could move it to the day before.
    return QDateTime(*day, QTime(0, 0), Qt::UTC);
}

// Text that is not a full date is shown as it came rather than dropped.
QString BreachReport::breachMonthText(const QString& text)
{
    const auto date = parseBreachDate(text);
    const QLocale locale = l10n::locale();
    return date ? locale.toString(date->date(), l10n::monthYearFormat(locale)) : text;
}

QString BreachReport::breachDayText(const QString& text)
{
    const auto date = parseBreachDate(text);
    const QLocale locale = l10n::locale();
    return date ? locale.toString(date->date(), l10n::mediumDateFormat(locale)) : text;
}

// Both days are taken in local time, so the change of day is the reader's midnight: at 00:10, a
// time 20 minutes earlier is already yesterday. Later days than today get the full date.
QString BreachReport::relativeTimeText(const QDateTime& date)
{
    const QLocale locale = l10n::locale();
    const QDateTime local = date.toLocalTime();
    const QDate today = platform::Clock::shared().now().toLocalTime().date();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    QString day;
    if (local.date() == today)
        day = BreachText::lookup(QStringLiteral("breachRelativeToday"));
    else if (local.date() == today.addDays(-1))
        day = BreachText::lookup(QStringLiteral("breachRelativeYesterday"));
    else
        day = locale.toString(local.date(), l10n::mediumDateFormat(locale));
    return BreachText::formatValues(QStringLiteral("breachDayAtTime"), {day, time});
}

QString BreachReport::dataClassText(const QString& name)
{
    const QString text = BreachText::lookup(QStringLiteral("dataClass.") + name, name);
    // German nouns keep their capital. The empty test also guards at(0) below, which needs at
    // least one character.
    if (l10n::locale().language() == QLocale::German || text.isEmpty())
        return text;
    return text.at(0).toLower() + text.mid(1);
}
