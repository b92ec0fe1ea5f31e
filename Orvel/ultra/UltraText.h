#pragma once

#include <QString>
#include <QVariantList>

// The personal-server pages' texts by localisation key: the "UltraLocalizable" table, and the
// few keys of the default table that the status notes of entries use.
class UltraText {
public:
    // The English text of the key; the key itself when the table has none.
    static QString lookup(const QString& key);
    // The key's text with its "%@" and "%lld" placeholders filled, in order, by the values (texts
    // or numbers). Filled by substitution, so a value can never steer the formatting.
    static QString format(const QString& key, const QVariantList& values);

    static QString somethingWrong() { return lookup(QStringLiteral("ultraSomethingWrong")); }
    static QString noConnection() { return lookup(QStringLiteral("ultraNoConnection")); }
    static QString nameRule() { return lookup(QStringLiteral("ultraNameRule")); }
};
