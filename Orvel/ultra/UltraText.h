#pragma once

#include <QString>
#include <QStringList>

// The personal-server pages' texts: keys of the "UltraLocalizable" table.
class UltraText {
public:
    // The key's text, its placeholders filled in order by the values (as text).
    static QString lookup(const QString& key, const QStringList& values = {});

    static QString somethingWrong() { return lookup(QStringLiteral("ultraSomethingWrong")); }
    static QString noConnection() { return lookup(QStringLiteral("ultraNoConnection")); }
    static QString nameRule() { return lookup(QStringLiteral("ultraNameRule")); }
    // The table's name, for views that look their keys up themselves.
    static QString tableName();
};
