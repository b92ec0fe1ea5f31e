#pragma once

#include "core/OrvelError.h"
#include "core/Result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <limits>
#include <optional>
#include <type_traits>

// Strict JSON decoding shared by every record of the library.
//
// A record lists its JSON fields once, in decoding order, and that list serves both directions:
//
//   struct Optm {
//       quint16 port = 0;
//       std::optional<QString> note;
//       template <typename Fields, typename Self>
//       static void fields(Fields& f, Self& r)
//       {
//           f.required("port", r.port);              // present, not null, exactly this type
//           f.optional("note", r.note, singleLine);  // absent or null: none; a bad value is an error
//       }
//   };
//
// f.lenient(key, field) reads like optional but any problem gives none (where a field's error is
// dropped). Encoding writes required fields always and optional ones only when present. Field
// types: QString, bool, quint16, quint32, qint64, double, another record, QList<T> and
// QMap<QString, T>. Integers must be JSON numbers without a fractional part that fit the type;
// booleans are JSON true/false only. A text rule (singleLine, base64Key32) may follow a text field.
// A record with a field that needs its own reading instead offers
// `static T decode(const json::Object&)` and `QJsonObject toJson() const`.
//
// The first problem ends decoding with a DecodingError that names the key path and what was
// wrong. Error descriptions never quote text values, so a record holding a key or password never
// puts it into a message. The entry points decode<T>() and fromDictionary<T>() catch that error;
// nothing escapes them.
namespace json {

// Why a value could not be decoded.
struct DecodingError {
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    QStringList codingPath; // keys and array positions from the top down
    QString description;    // e.g. "line break", "not a 32-byte base64 key"

    // The key the error is about (the last element of the path); empty at the top level.
    QString key() const;
    // "obfs2.h1: line break"
    QString message() const;
    // As the platform's decoders report theirs: "NSCocoaErrorDomain", 4865 for a missing key or
    // value, 4864 for a wrong type or corrupt value; the message as description.
    OrvelError toError() const;

    bool operator==(const DecodingError&) const = default;
};

// A check on a text: the description of the problem, or none when the text passes.
using TextRule = std::optional<QString> (*)(const QString&);

// Line-break characters: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool containsLineBreak(QStringView text);
// A text without line breaks; else "line break".
std::optional<QString> singleLine(const QString& text);
// A single line that is empty or standard padded base64 (no white space) of exactly 32 bytes;
// else "line break" or "not a 32-byte base64 key".
std::optional<QString> base64Key32(const QString& text);

class Object;

namespace detail {
[[noreturn]] void fail(DecodingError::Kind kind, const QStringList& path, const QString& description);
[[noreturn]] void typeMismatch(const char* expected, const QJsonValue& found, const QStringList& path);
qint64 integer(const QJsonValue& value, const QStringList& path, qint64 min, qint64 max, const char* typeName);
QStringList appended(const QStringList& path, const QString& element);
}

// How values of one type are read and written. Records use the primary template (defined below).
template <typename T>
struct Value {
    static T decode(const QJsonValue& value, const QStringList& path);
    static QJsonValue encode(const T& value);
};

template <>
struct Value<QString> {
    static QString decode(const QJsonValue& value, const QStringList& path)
    {
        if (!value.isString())
            detail::typeMismatch("String", value, path);
        return value.toString();
    }
    static QJsonValue encode(const QString& value) { return value; }
};

template <>
struct Value<bool> {
    static bool decode(const QJsonValue& value, const QStringList& path)
    {
        if (!value.isBool())
            detail::typeMismatch("Bool", value, path);
        return value.toBool();
    }
    static QJsonValue encode(bool value) { return value; }
};

template <>
struct Value<double> {
    static double decode(const QJsonValue& value, const QStringList& path)
    {
        if (!value.isDouble())
            detail::typeMismatch("Double", value, path);
        return value.toDouble();
    }
    static QJsonValue encode(double value) { return value; }
};

template <>
struct Value<quint16> {
    static quint16 decode(const QJsonValue& value, const QStringList& path)
    {
        return quint16(detail::integer(value, path, 0, 0xFFFF, "UInt16"));
    }
    static QJsonValue encode(quint16 value) { return qint64(value); }
};

template <>
struct Value<quint32> {
    static quint32 decode(const QJsonValue& value, const QStringList& path)
    {
        return quint32(detail::integer(value, path, 0, 0xFFFFFFFFLL, "UInt32"));
    }
    static QJsonValue encode(quint32 value) { return qint64(value); }
};

template <>
struct Value<qint64> {
    static qint64 decode(const QJsonValue& value, const QStringList& path)
    {
        return detail::integer(value, path, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), "Int64");
    }
    static QJsonValue encode(qint64 value) { return value; }
};

template <typename T>
struct Value<QList<T>> {
    static QList<T> decode(const QJsonValue& value, const QStringList& path)
    {
        if (!value.isArray())
            detail::typeMismatch("array", value, path);
        const QJsonArray array = value.toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QJsonValue item = array.at(i);
            const QStringList itemPath = detail::appended(path, QString::number(i));
            if (item.isNull())
                detail::fail(DecodingError::Kind::valueNotFound, itemPath, QStringLiteral("null in place of a value"));
            out.append(Value<T>::decode(item, itemPath));
        }
        return out;
    }
    static QJsonValue encode(const QList<T>& list)
    {
        QJsonArray array;
        for (const T& item : list)
            array.append(Value<T>::encode(item));
        return array;
    }
};

template <typename T>
struct Value<QMap<QString, T>> {
    static QMap<QString, T> decode(const QJsonValue& value, const QStringList& path)
    {
        if (!value.isObject())
            detail::typeMismatch("object", value, path);
        const QJsonObject object = value.toObject();
        QMap<QString, T> out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QStringList itemPath = detail::appended(path, it.key());
            if (it.value().isNull())
                detail::fail(DecodingError::Kind::valueNotFound, itemPath, QStringLiteral("null in place of a value"));
            out.insert(it.key(), Value<T>::decode(it.value(), itemPath));
        }
        return out;
    }
    static QJsonValue encode(const QMap<QString, T>& map)
    {
        QJsonObject object;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), Value<T>::encode(it.value()));
        return object;
    }
};

// A JSON object being decoded, with its place in the whole document.
class Object {
public:
    explicit Object(QJsonObject object, QStringList path = {})
        : m_object(std::move(object))
        , m_path(std::move(path))
    {
    }

    template <typename T>
    T required(const QString& key, TextRule rule = nullptr) const
    {
        const QStringList path = detail::appended(m_path, key);
        if (!m_object.contains(key))
            detail::fail(DecodingError::Kind::keyNotFound, path, QStringLiteral("no value for the key"));
        const QJsonValue value = m_object.value(key);
        if (value.isNull())
            detail::fail(DecodingError::Kind::valueNotFound, path, QStringLiteral("null in place of a value"));
        return checked(Value<T>::decode(value, path), rule, path);
    }

    template <typename T>
    std::optional<T> optional(const QString& key, TextRule rule = nullptr) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const QStringList path = detail::appended(m_path, key);
        return checked(Value<T>::decode(value, path), rule, path);
    }

    template <typename T>
    std::optional<T> lenient(const QString& key, TextRule rule = nullptr) const
    {
        try {
            return optional<T>(key, rule);
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }

    bool contains(const QString& key) const { return m_object.contains(key); }
    QJsonValue value(const QString& key) const { return m_object.value(key); }
    QStringList pathTo(const QString& key) const { return detail::appended(m_path, key); }

private:
    template <typename T>
    static T checked(T value, TextRule rule, const QStringList& path)
    {
        if constexpr (std::is_same_v<T, QString>) {
            if (rule) {
                if (const auto problem = rule(value))
                    detail::fail(DecodingError::Kind::dataCorrupted, path, *problem);
            }
        }
        return value;
    }

    QJsonObject m_object;
    QStringList m_path;
};

// Builds the JSON object of a record: every required field, and each optional one only when present.
class Writer {
public:
    template <typename T>
    Writer& add(const QString& key, const T& value)
    {
        m_object.insert(key, Value<T>::encode(value));
        return *this;
    }
    template <typename T>
    Writer& add(const QString& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, Value<T>::encode(*value));
        return *this;
    }
    QJsonObject object() const { return m_object; }

private:
    QJsonObject m_object;
};

// Reads a record's field list from a JSON object.
class FieldReader {
public:
    explicit FieldReader(const Object& object)
        : m_object(object)
    {
    }
    template <typename T>
    void required(const char* key, T& field, TextRule rule = nullptr)
    {
        field = m_object.required<T>(QLatin1String(key), rule);
    }
    template <typename T>
    void optional(const char* key, std::optional<T>& field, TextRule rule = nullptr)
    {
        field = m_object.optional<T>(QLatin1String(key), rule);
    }
    template <typename T>
    void lenient(const char* key, std::optional<T>& field, TextRule rule = nullptr)
    {
        field = m_object.lenient<T>(QLatin1String(key), rule);
    }

private:
    const Object& m_object;
};

// Writes a record's field list into a JSON object.
class FieldWriter {
public:
    template <typename T>
    void required(const char* key, const T& field, TextRule = nullptr)
    {
        m_writer.add(QLatin1String(key), field);
    }
    template <typename T>
    void optional(const char* key, const std::optional<T>& field, TextRule = nullptr)
    {
        m_writer.add(QLatin1String(key), field);
    }
    template <typename T>
    void lenient(const char* key, const std::optional<T>& field, TextRule = nullptr)
    {
        m_writer.add(QLatin1String(key), field);
    }
    QJsonObject object() const { return m_writer.object(); }

private:
    Writer m_writer;
};

// A record that lists its fields (see the top of this file).
template <typename T>
concept FieldRecord = requires(FieldReader& reader, T& record) { T::fields(reader, record); };

template <typename T>
T Value<T>::decode(const QJsonValue& value, const QStringList& path)
{
    if (!value.isObject())
        detail::typeMismatch("object", value, path);
    const Object object(value.toObject(), path);
    if constexpr (FieldRecord<T>) {
        T record {};
        FieldReader reader(object);
        T::fields(reader, record);
        return record;
    } else {
        return T::decode(object);
    }
}

template <typename T>
QJsonValue Value<T>::encode(const T& value)
{
    if constexpr (FieldRecord<T>) {
        FieldWriter writer;
        T::fields(writer, value);
        return writer.object();
    } else {
        return value.toJson();
    }
}

// The JSON form of a value of type T.
template <typename T>
QJsonValue toJson(const T& value)
{
    return Value<T>::encode(value);
}

// Decodes a value of type T (a record, a list or a map) from parsed JSON.
template <typename T>
Result<T, DecodingError> decode(const QJsonValue& value)
{
    try {
        return Value<T>::decode(value, {});
    } catch (const DecodingError& error) {
        return error;
    }
}

// Parses JSON text and decodes it as T. Text that is not JSON is a dataCorrupted error.
Result<QJsonValue, DecodingError> parse(const QByteArray& bytes);

template <typename T>
Result<T, DecodingError> decode(const QByteArray& bytes)
{
    Result<QJsonValue, DecodingError> parsed = parse(bytes);
    if (!parsed)
        return parsed.error();
    return decode<T>(parsed.value());
}

// The JSON object of an already parsed dictionary; none when a value (at any depth) is not of
// a JSON kind: texts, numbers, booleans, null (an invalid or null QVariant), lists and maps.
// Dates, data and other values give none, and so do numbers that are not finite.
std::optional<QJsonObject> objectFromDictionary(const QVariantMap& dictionary);

// Decodes T from an already parsed dictionary; none on any failure, nothing logged.
template <typename T>
std::optional<T> fromDictionary(const QVariantMap& dictionary)
{
    const std::optional<QJsonObject> object = objectFromDictionary(dictionary);
    if (!object)
        return std::nullopt;
    return decode<T>(QJsonValue(*object)).toOptional();
}

// A reply's whole number, read leniently as the service's replies need: a number cut toward zero
// (true and false as 1 and 0), or a text that is exactly a signed decimal integer ("+7", "-0";
// no blanks, no line break, no exponent); none for anything else or outside 64 bits.
std::optional<qint64> wholeNumber(const QJsonValue& value);

// The compact JSON text of a value of type T.
template <typename T>
QByteArray encode(const T& value)
{
    const QJsonValue json = Value<T>::encode(value);
    return json.isArray() ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
                          : QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace json
