#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// The breach scanner's sentences, by localisation key of the menu table. Each function hands its
// values in a fixed order and type so a key is formatted the same way everywhere. Placeholders:
// "%@" takes a text, "%lld" / "%d" a number, "%1$@" style positions are honoured, "%%" is a percent
// sign. Texts are filled by substitution, never by printf, so no text can steer the formatting.
class BreachText {
public:
    // The key's text in the "MenuLocalizable" table, unformatted; the fallback (the key itself by
    // default) when the table has none.
    static QString lookup(const QString& key, const std::optional<QString>& fallback = std::nullopt);
    // The key's text with the values filled in order (texts and numbers).
    static QString formatValues(const QString& key, const QVariantList& values);

    static QString notReviewedCount(qint64 count);
    static QString foundIn(qint64 count);
    static QString nextToReview(qint64 count);
    static QString nextPossible(const QString& text);
    static QString firstCheck(const QString& text);
    static QString lastCheck(const QString& text);
    static QString nextCheck(const QString& text);
    static QString offMeta(const QString& text);
    static QString allWith(const QString& text);
    static QString reviewedNote(const QString& text);
    static QString tipChangePassword(const QString& breachTitle);
    static QString tipPhishing(const QString& breachTitle);
    static QString tipTwoStep(const QString& breachDomain);
    static QString schedule(const QString& text);
    static QString removeTitle(const QString& email);
    static QString monthAndAccounts(const QString& month, const QString& accounts);
    static QString andMore(const QString& text, qint64 count);
    static QString format(const QString& key, const QString& text);
    // Each count is clamped to the 32-bit range first.
    static QString format(const QString& key, const QList<qint64>& counts);
    // A count in the short form of the app's language: "999", "1.2K", "12K", "137M", "2.1B" (two
    // significant digits below ten of a unit, whole units from there; negative counts keep their sign).
    static QString compactCount(qint64 count);
    // The sentence for a refused e-mail call, by the service's reason code (exact comparison).
    static QString refusal(const QString& code, const std::optional<QDateTime>& retryAt);
};
