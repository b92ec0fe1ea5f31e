#include "json/Json.h"

#include "platform/StrictReader.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

namespace json {

QString DecodingError::key() const
{
    return codingPath.isEmpty() ? QString() : codingPath.last();
}

QString DecodingError::message() const
{
    return codingPath.isEmpty() ? description : codingPath.join(QLatin1Char('.')) + QStringLiteral(": ") + description;
}

OrvelError DecodingError::toError() const
{
    const bool missing = kind == Kind::keyNotFound || kind == Kind::valueNotFound;
    return OrvelError {QStringLiteral("NSCocoaErrorDomain"), missing ? 4865 : 4864, message()};
}

bool containsLineBreak(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

std::optional<QString> singleLine(const QString& text)
{
    if (containsLineBreak(text))
        return QStringLiteral("line break");
    return std::nullopt;
}

std::optional<QString> base64Key32(const QString& text)
{
    if (const auto problem = singleLine(text))
        return problem;
    if (text.isEmpty())
        return std::nullopt;
    // 32 bytes are 43 base64 digits and one "=" of padding; nothing else encodes them.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9+/]{43}=$"));
    if (!key.match(text).hasMatch())
        return QStringLiteral("not a 32-byte base64 key");
    return std::nullopt;
}

namespace detail {

void fail(DecodingError::Kind kind, const QStringList& path, const QString& description)
{
    throw DecodingError {kind, path, description};
}

namespace {
const char* kindName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: break;
    }
    return "nothing";
}
}

void typeMismatch(const char* expected, const QJsonValue& found, const QStringList& path)
{
    fail(DecodingError::Kind::typeMismatch, path,
         QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), QLatin1String(kindName(found))));
}

qint64 integer(const QJsonValue& value, const QStringList& path, qint64 min, qint64 max, const char* typeName)
{
    if (!value.isDouble())
        typeMismatch(typeName, value, path);
    qint64 n = 0;
    const QVariant parsed = value.toVariant();
    if (parsed.typeId() == QMetaType::LongLong) {
        n = parsed.toLongLong();
    } else {
        // The parser keeps whole numbers as integers; a double here has a fraction or is huge.
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d)
            fail(DecodingError::Kind::dataCorrupted, path, QStringLiteral("number is not an integer (%1)").arg(QLatin1String(typeName)));
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            fail(DecodingError::Kind::dataCorrupted, path, QStringLiteral("number %1 does not fit in %2").arg(d).arg(QLatin1String(typeName)));
        n = qint64(d);
    }
    if (n < min || n > max)
        fail(DecodingError::Kind::dataCorrupted, path, QStringLiteral("number %1 does not fit in %2").arg(n).arg(QLatin1String(typeName)));
    return n;
}

QStringList appended(const QStringList& path, const QString& element)
{
    QStringList out = path;
    out.append(element);
    return out;
}

} // namespace detail

Result<QJsonValue, DecodingError> parse(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return DecodingError {DecodingError::Kind::dataCorrupted, {},
                              QStringLiteral("not valid JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset)};
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble()) {
        // Whole numbers are kept exactly; others are cut toward zero when they fit.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(number);
    }
    if (value.isString())
        return platform::StrictReader::integer(value.toString(), platform::StrictReader::Sign::plusOrMinus);
    return std::nullopt;
}

namespace {
bool isJsonValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), isJsonValue);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), isJsonValue);
    }
    default:
        return false;
    }
}
}

std::optional<QJsonObject> objectFromDictionary(const QVariantMap& dictionary)
{
    if (!std::all_of(dictionary.cbegin(), dictionary.cend(), isJsonValue))
        return std::nullopt;
    return QJsonObject::fromVariantMap(dictionary);
}

} // namespace json
