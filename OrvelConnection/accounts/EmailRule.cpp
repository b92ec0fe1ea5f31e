/*
 * Cleans up, checks and corrects a typed mail address. Both the check and the correction start
 * from normalized(), so they agree on where the domain begins and on its case. The correction
 * compares the typed domain with a fixed list by edit distance and offers the nearest entry within
 * a small allowance, the earlier entry winning a tie.
 */
#include "accounts/EmailRule.h"

#include "accounts/TypedText.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Public mail providers, most used first: the order breaks ties between equally near domains.
constexpr std::array<const char*, 57> kKnownDomains = {
    "gmail.com",      "yahoo.com",    "hotmail.com",   "outlook.com",  "icloud.com",  "live.com",
    "aol.com",        "msn.com",      "me.com",        "mac.com",      "googlemail.com", "protonmail.com",
    "proton.me",      "gmx.com",      "mail.com",      "yandex.com",   "orange.fr",   "wanadoo.fr",
    "free.fr",        "sfr.fr",       "laposte.net",   "hotmail.fr",   "yahoo.fr",    "gmx.de",
    "web.de",         "t-online.de",  "freenet.de",    "gmx.net",      "libero.it",   "virgilio.it",
    "tiscali.it",     "telefonica.net", "yahoo.es",    "hotmail.es",   "btinternet.com", "sky.com",
    "yahoo.co.uk",    "hotmail.co.uk", "mail.ru",      "yandex.ru",    "rambler.ru",  "inbox.ru",
    "list.ru",        "bk.ru",        "ukr.net",       "meta.ua",      "qq.com",      "163.com",
    "126.com",        "sina.com",     "naver.com",     "daum.net",     "seznam.cz",   "email.cz",
    "wp.pl",          "onet.pl",      "interia.pl",
};

// One grave accent sits in the local part's character class.
const QRegularExpression& addressPattern()
{
    static const QRegularExpression pattern = [] {
        // A label is 1 to 63 characters (1 + 61 + 1) and has a letter or digit at both ends, so
        // hyphens may stand just inside it. The last group must occur at least once, which is why
        // "user@localhost" fails.
        QRegularExpression built(
            QStringLiteral("^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
                           "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)+$"));
        // A pattern that does not compile would match nothing and refuse every address, so the
        // program stops here instead.
        if (!built.isValid())
            qFatal("the address pattern does not compile");
        return built;
    }();
    return pattern;
}

int editDistance(const QStringList& a, const QStringList& b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (n == 0)
        return int(m);
    if (m == 0)
        return int(n);
    // d[i][j] is the cost of turning the first i characters of a into the first j of b; the first
    // row and column are pure insertions and deletions.
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const size_t si = size_t(i);
            const size_t sj = size_t(j);
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of deleting a character, inserting one, or replacing one, which is free
            // when the two are equal.
            d[si][sj] = std::min({d[si - 1][sj] + 1, d[si][sj - 1] + 1, d[si - 1][sj - 1] + cost});
            // Two neighbours swapped count as one edit: "gmial.com" is 1 away from "gmail.com",
            // where two replacements would make it 2.
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[si][sj] = std::min(d[si][sj], d[si - 2][sj - 2] + 1);
        }
    }
    return d[size_t(n)][size_t(m)];
}

} // namespace

QString EmailRule::normalized(const QString& address)
{
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return trimmed;
    return trimmed.left(at + 1) + trimmed.mid(at + 1).toLower();
}

bool EmailRule::isValid(const QString& address)
{
    const QString normal = normalized(address);
    if (normal.isEmpty() || normal.toUtf8().size() > maxLength)
        return false;
    return addressPattern().match(normal).hasMatch();
}

std::optional<QString> EmailRule::suggestion(const QString& address)
{
    const QString normal = normalized(address);
    const qsizetype at = normal.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString domain = normal.mid(at + 1);
    const QStringList typed = TypedText::characters(domain);
    // A shortcut: the shortest listed domains have five characters and allow one edit, so three
    // typed characters cannot reach them.
    if (typed.size() < 4)
        return std::nullopt;
    // An exact match must leave before the search; there it would win with distance 0 and the user
    // would be offered the address already typed.
    for (const char* known : kKnownDomains) {
        if (domain == QLatin1String(known))
            return std::nullopt;
    }
    const char* best = nullptr;
    int bestDistance = 0;
    for (const char* known : kKnownDomains) {
        const QString candidate = QLatin1String(known);
        // Longer domains may differ by two edits, shorter ones by one: "gmail.com" (9) allows 2,
        // "aol.com" (7) allows 1.
        const int allowance = candidate.size() >= 8 ? 2 : 1;
        const int distance = ::editDistance(typed, TypedText::characters(candidate));
        // The strict comparison keeps the earlier entry on a tie: "hmail.com" is 1 away from both
        // "gmail.com" and "mail.com", and "gmail.com" stands first.
        if (distance <= allowance && (!best || distance < bestDistance)) {
            best = known;
            bestDistance = distance;
        }
    }
    if (!best)
        return std::nullopt;
    return normal.left(at + 1) + QLatin1String(best);
}

int EmailRule::editDistance(const QString& a, const QString& b)
{
    // The leading "::" picks the list version in this file; without it the name would find this
    // member function.
    return ::editDistance(TypedText::characters(a), TypedText::characters(b));
}
