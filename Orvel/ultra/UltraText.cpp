#include "ultra/UltraText.h"

#include <QHash>

namespace {

const QHash<QString, QString>& englishTable()
{
    static const QHash<QString, QString> table {
        {QStringLiteral("ultraSomethingWrong"), QStringLiteral("Something went wrong. Please try again.")},
        {QStringLiteral("ultraNoConnection"), QStringLiteral("No connection to the service. Check your internet connection.")},
        {QStringLiteral("ultraNameRule"), QStringLiteral("Names may use letters, digits, spaces and simple punctuation.")},
        {QStringLiteral("ultraPortRange %@ %@"), QStringLiteral("%@–%@")},
        {QStringLiteral("ultraCryptoIdNumber %lld"), QStringLiteral("Device %lld")},
        {QStringLiteral("ultraCryptoIdPort %lld %@"), QStringLiteral("Device %lld, port %@")},
        {QStringLiteral("ultraPortBlocked"), QStringLiteral("This port is blocked.")},
        {QStringLiteral("ultraPortRangeBlocked"), QStringLiteral("This port range is blocked.")},
        {QStringLiteral("ultraConnectedNow"), QStringLiteral("Connected now")},
        {QStringLiteral("dedicatedIPChangeRequested"), QStringLiteral("New address requested")},
        {QStringLiteral("dedicatedNoteEndsToday"), QStringLiteral("Ends today")},
        {QStringLiteral("dedicatedNoteEndsOn %@"), QStringLiteral("Ends on %@")},
    };
    return table;
}

} // namespace

QString UltraText::lookup(const QString& key)
{
    return englishTable().value(key, key);
}

QString UltraText::format(const QString& key, const QVariantList& values)
{
    const QString text = lookup(key);
    QString out;
    qsizetype next = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool isText = text.mid(i, 2) == QLatin1String("%@");
        const bool isNumber = text.mid(i, 4) == QLatin1String("%lld");
        if ((isText || isNumber) && next < values.size()) {
            const QVariant& value = values.at(next++);
            out.append(value.typeId() == QMetaType::QString ? value.toString() : QString::number(value.toLongLong()));
            i += isText ? 2 : 4;
        } else {
            out.append(text.at(i++));
        }
    }
    return out;
}
