/*
 * Turns localisation keys and values into the breach scanner's sentences. The named functions pass
 * their key and values through format or formatValues, which look up the text and let fill replace
 * the placeholders in one pass. compactCount and refusal first choose a key by size or reason
 * code, then take the same path. Nothing is kept between calls.
 */
#include "BreachText.h"

#include "resources/L10n.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The value's own type decides how it is written, not the placeholder. Numbers come out as plain
// digits without grouping, 12345 as "12345"; a caller that wants the language's digits passes
// finished text, as compactCount does.
QString valueText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString::number(value.toLongLong());
}

// Fills "%@", "%d", "%i", "%ld", "%lld" (optionally positional "%2$@") and "%%"; anything else,
// and a placeholder without a value, stays as written.
QString fill(const QString& text, const QVariantList& values)
{
    // Values go straight to the output and are never scanned again, so a title containing "%@"
    // appears literally.
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%') || i + 1 >= text.size()) {
            out.append(text.at(i));
            continue;
        }
        if (text.at(i + 1) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        qsizetype position = -1;
        qsizetype digits = j;
        while (digits < text.size() && text.at(digits).isDigit())
            ++digits;
        // Digits count as a position only when "$" follows. In "%2$@" the position becomes index 1
        // and j moves to "@"; in "%5d" j stays on the "5", no conversion matches, and the text is
        // kept as written.
        if (digits > j && digits < text.size() && text.at(digits) == QLatin1Char('$')) {
            position = text.mid(j, digits - j).toLongLong() - 1;
            j = digits + 1;
        }
        qsizetype end = -1;
        if (j < text.size() && text.at(j) == QLatin1Char('@'))
            end = j;
        else {
            // At most two "l" are skipped, so "%d", "%ld" and "%lld" match while "%llld" doesn't.
            qsizetype k = j;
            while (k < text.size() && text.at(k) == QLatin1Char('l') && k - j < 2)
                ++k;
            if (k < text.size() && (text.at(k) == QLatin1Char('d') || text.at(k) == QLatin1Char('i')))
                end = k;
        }
        const qsizetype index = position >= 0 ? position : next;
        // Only the "%" is copied here; the loop then copies the following characters one by one. A
        // text with two "%@" and one value thus keeps its second "%@" visible instead of failing.
        if (end < 0 || index < 0 || index >= values.size()) {
            out.append(text.at(i));
            continue;
        }
        out.append(valueText(values.at(index)));
        // Positional placeholders leave the running index alone: with values A and B, "%2$@ %@"
        // gives "B A".
        if (position < 0)
            ++next;
        // Continues after the conversion letter, since the loop adds one to i.
        i = end;
    }
    return out;
}

} // namespace

QString BreachText::lookup(const QString& key, const std::optional<QString>& fallback)
{
    return l10n::lookup(key, l10n::menuLocalizable).value_or(fallback.value_or(key));
}

QString BreachText::formatValues(const QString& key, const QVariantList& values)
{
    return fill(lookup(key), values);
}

QString BreachText::notReviewedCount(qint64 count) { return formatValues(QStringLiteral("breachNotReviewedCount"), {count}); }
QString BreachText::foundIn(qint64 count) { return formatValues(QStringLiteral("breachFoundIn"), {count}); }
QString BreachText::nextToReview(qint64 count) { return formatValues(QStringLiteral("breachNextToReview"), {count}); }
QString BreachText::nextPossible(const QString& text) { return format(QStringLiteral("breachNextPossible"), text); }
QString BreachText::firstCheck(const QString& text) { return format(QStringLiteral("breachFirstCheck"), text); }
QString BreachText::lastCheck(const QString& text) { return format(QStringLiteral("breachLastCheck"), text); }
QString BreachText::nextCheck(const QString& text) { return format(QStringLiteral("breachNextCheck"), text); }
QString BreachText::offMeta(const QString& text) { return format(QStringLiteral("breachOffMeta"), text); }
QString BreachText::allWith(const QString& text) { return format(QStringLiteral("breachAllWith"), text); }
QString BreachText::reviewedNote(const QString& text) { return format(QStringLiteral("breachReviewedNote"), text); }
QString BreachText::tipChangePassword(const QString& breachTitle) { return format(QStringLiteral("breachTipChangePassword"), breachTitle); }
QString BreachText::tipPhishing(const QString& breachTitle) { return format(QStringLiteral("breachTipPhishing"), breachTitle); }
QString BreachText::tipTwoStep(const QString& breachDomain) { return format(QStringLiteral("breachTipTwoStep"), breachDomain); }
QString BreachText::schedule(const QString& text) { return format(QStringLiteral("p15Schedule"), text); }
QString BreachText::removeTitle(const QString& email) { return format(QStringLiteral("p15RemoveTitle"), email); }

QString BreachText::monthAndAccounts(const QString& month, const QString& accounts)
{
    return formatValues(QStringLiteral("breachMonthAndAccounts"), {month, accounts});
}

QString BreachText::andMore(const QString& text, qint64 count)
{
    return formatValues(QStringLiteral("breachAndMore"), {text, count});
}

QString BreachText::format(const QString& key, const QString& text)
{
    return formatValues(key, {text});
}

QString BreachText::format(const QString& key, const QList<qint64>& counts)
{
    QVariantList values;
    // A count of 3,000,000,000 is written as 2147483647. The functions that call formatValues
    // directly don't clamp.
    for (const qint64 count : counts)
        values.append(qint64(std::clamp<qint64>(count, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
    return formatValues(key, values);
}

QString BreachText::compactCount(qint64 count)
{
    const QLocale locale = l10n::locale();
    // Taking the absolute value as a double avoids the overflow that negating the smallest qint64
    // would cause.
    const double magnitude = std::abs(double(count));
    if (magnitude < 1000)
        return locale.toString(count);
    static const std::array<const char*, 3> keys {"breachCompactThousands", "breachCompactMillions", "breachCompactBillions"};
    std::size_t unit = 0;
    double scaled = magnitude / 1000;
    // Rounding may carry into the next unit (999,950 is "1M", not "1000K").
    const auto rounded = [](double value) { return value < 10 ? std::round(value * 10) / 10 : std::round(value); };
    // For 999,950 the scaled value 999.95 rounds to 1000, so it is divided again and 0.99995 is
    // shown as 1 in millions. The last unit has no successor: 2,000,000,000,000 stays in billions
    // as 2000.
    while (unit + 1 < keys.size() && rounded(scaled) >= 1000) {
        scaled /= 1000;
        ++unit;
    }
    const double shown = rounded(scaled);
    // The decimal is kept only below ten and when it isn't zero: 1,234 gives 1.2, 2,000 gives 2,
    // and 9,960 rounds to 10 without a decimal. The sign dropped for scaling comes back here.
    const QString digits = locale.toString(count < 0 ? -shown : shown, 'f', shown < 10 && shown != std::floor(shown) ? 1 : 0);
    return format(QLatin1String(keys[unit]), digits);
}

QString BreachText::refusal(const QString& code, const std::optional<QDateTime>& retryAt)
{
    if (code == QLatin1String("invalid"))
        return lookup(QStringLiteral("p15ErrInvalid"));
    if (code == QLatin1String("exists") || code == QLatin1String("duplicate"))
        return lookup(QStringLiteral("p15ErrDuplicate"));
    if (code == QLatin1String("limit"))
        return lookup(QStringLiteral("p15ErrLimit"));
    if (code == QLatin1String("declined"))
        return lookup(QStringLiteral("p15ErrDeclined"));
    // Without a retry time there is nothing to put in the sentence, so these codes then fall
    // through to the unavailable text, as do unknown codes.
    if ((code == QLatin1String("mails") || code == QLatin1String("rate_limited")) && retryAt) {
        const QString time = l10n::locale().toString(retryAt->toLocalTime().time(), QLocale::ShortFormat);
        // The invisible characters U+2068 and U+2069 isolate the time, so its direction doesn't
        // disturb the order of a sentence written the other way.
        return format(QStringLiteral("p15ErrRateLimited"), QChar(0x2068) + time + QChar(0x2069));
    }
    return lookup(QStringLiteral("p15ErrUnavailable"));
}
