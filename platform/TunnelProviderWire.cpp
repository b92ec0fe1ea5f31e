/*
 * Translates tunnel commands and events to and from lines of JSON, one object per line. The
 * encoders build an object and line() ends it with a newline; on the receiving side LineBuffer
 * gathers bytes until a whole line can be taken, which decodeCommand or decodeEvent then parses
 * and checks field by field. A decoder returns either a complete value or nothing, with the reason
 * in error when the caller passed a place for it. Fields it does not know are ignored.
 */
#include "TunnelProviderWire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace platform::TunnelProviderWire {

namespace {
QByteArray line(const QJsonObject& object)
{
    // Compact JSON has no line breaks of its own and strings carry theirs escaped, so the newline
    // added here is the only one and can mark the end.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> parse(QByteArrayView bytes, QString* error)
{
    if (bytes.size() > maxLineLength) {
        if (error)
            *error = QStringLiteral("line too long");
        return std::nullopt;
    }
    QJsonParseError parseError {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.toByteArray(), &parseError);
    // A valid document that is an array fails here too, so the decoders can rely on having an
    // object.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// A whole number that a double carries exactly (JSON numbers arrive as doubles).
std::optional<qint64> wholeNumber(const QJsonValue& value, double min, double max)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Both bounds are inclusive: with 0 and 5, the number 5 passes, 6 fails, and 2.5 fails because
    // its floor is 2. Testing the range first also keeps the conversion to qint64 defined.
    if (!std::isfinite(d) || d != std::floor(d) || d < min || d > max)
        return std::nullopt;
    return qint64(d);
}

// Above this, neighbouring integers share a double: 2^53 + 1 would arrive as 2^53, and two
// different ids could become one.
constexpr double kMaxExact = 9007199254740991.0; // 2^53 - 1

std::optional<QByteArray> base64(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // A stray character fails the whole value instead of being skipped. "AQI=" gives the bytes 1
    // and 2, while an empty string gives an empty array, which still counts as data.
    const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}
}

QByteArray encode(const Command& command)
{
    QJsonObject o;
    switch (command.kind) {
    case Command::Kind::Attach:
        o.insert(QStringLiteral("cmd"), QStringLiteral("attach"));
        o.insert(QStringLiteral("profile"), command.profile);
        break;
    case Command::Kind::Start:
        o.insert(QStringLiteral("cmd"), QStringLiteral("start"));
        o.insert(QStringLiteral("profile"), command.profile);
        o.insert(QStringLiteral("options"), QJsonObject::fromVariantMap(command.options));
        o.insert(QStringLiteral("configuration"), QJsonObject::fromVariantMap(command.configuration));
        break;
    case Command::Kind::Stop:
        o.insert(QStringLiteral("cmd"), QStringLiteral("stop"));
        break;
    case Command::Kind::Message:
        o.insert(QStringLiteral("cmd"), QStringLiteral("message"));
        // The id travels as a double, so it must not exceed kMaxExact; decodeCommand refuses a
        // message with a larger one.
        o.insert(QStringLiteral("id"), double(command.id));
        o.insert(QStringLiteral("data"), QString::fromLatin1(command.data.toBase64()));
        break;
    }
    return line(o);
}

QByteArray encode(const Event& event)
{
    QJsonObject o;
    if (event.kind == Event::Kind::Status) {
        o.insert(QStringLiteral("event"), QStringLiteral("status"));
        o.insert(QStringLiteral("status"), int(event.status));
        // An unset time or error is left out altogether, and decodeEvent reads the missing key as
        // unset.
        if (event.connectedAtMs)
            o.insert(QStringLiteral("connectedAt"), double(*event.connectedAtMs));
        if (event.error) {
            o.insert(QStringLiteral("error"),
                     QJsonObject {{QStringLiteral("domain"), event.error->domain},
                                  {QStringLiteral("code"), double(event.error->code)},
                                  {QStringLiteral("message"), event.error->message}});
        }
    } else {
        o.insert(QStringLiteral("event"), QStringLiteral("reply"));
        o.insert(QStringLiteral("id"), double(event.id));
        // Null stands for a reply without data and an empty string for a reply of zero bytes, so
        // the receiver can tell them apart.
        o.insert(QStringLiteral("data"),
                 event.data ? QJsonValue(QString::fromLatin1(event.data->toBase64())) : QJsonValue(QJsonValue::Null));
    }
    return line(o);
}

std::optional<Command> decodeCommand(QByteArrayView bytes, QString* error)
{
    const auto object = parse(bytes, error);
    if (!object)
        return std::nullopt;
    auto fail = [error](const char* why) -> std::optional<Command> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    // A missing cmd, or one that is not a string, becomes an empty string here and ends at
    // "unknown command".
    const QString cmd = object->value(QStringLiteral("cmd")).toString();
    Command c;
    if (cmd == QLatin1String("attach") || cmd == QLatin1String("start")) {
        const QJsonValue profile = object->value(QStringLiteral("profile"));
        if (!profile.isString() || profile.toString().isEmpty())
            return fail("profile missing");
        c.profile = profile.toString();
        c.kind = Command::Kind::Attach;
        if (cmd == QLatin1String("start")) {
            c.kind = Command::Kind::Start;
            const QJsonValue options = object->value(QStringLiteral("options"));
            const QJsonValue configuration = object->value(QStringLiteral("configuration"));
            // Both must be present even when they hold nothing: {} is accepted, a missing key or
            // null is not.
            if (!options.isObject() || !configuration.isObject())
                return fail("start without options or configuration");
            c.options = options.toObject().toVariantMap();
            c.configuration = configuration.toObject().toVariantMap();
        }
        return c;
    }
    if (cmd == QLatin1String("stop")) {
        c.kind = Command::Kind::Stop;
        return c;
    }
    if (cmd == QLatin1String("message")) {
        c.kind = Command::Kind::Message;
        const auto id = wholeNumber(object->value(QStringLiteral("id")), 0, kMaxExact);
        const auto data = base64(object->value(QStringLiteral("data")));
        if (!id || !data)
            return fail("message without id or data");
        c.id = quint64(*id);
        c.data = *data;
        return c;
    }
    return fail("unknown command");
}

std::optional<Event> decodeEvent(QByteArrayView bytes, QString* error)
{
    const auto object = parse(bytes, error);
    if (!object)
        return std::nullopt;
    auto fail = [error](const char* why) -> std::optional<Event> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    const QString kind = object->value(QStringLiteral("event")).toString();
    Event e;
    if (kind == QLatin1String("status")) {
        e.kind = Event::Kind::Status;
        // Checked before the cast below, so a number outside 0 to 5 never becomes an NEVPNStatus.
        const auto status = wholeNumber(object->value(QStringLiteral("status")), 0, 5);
        if (!status)
            return fail("status out of range");
        e.status = NEVPNStatus(int(*status));
        // Tests for the key, not for a usable value: a connectedAt of null is present and
        // therefore refused rather than read as unset.
        if (object->contains(QStringLiteral("connectedAt"))) {
            const auto at = wholeNumber(object->value(QStringLiteral("connectedAt")), 0, kMaxExact);
            if (!at)
                return fail("connectedAt is not a time");
            e.connectedAtMs = *at;
        }
        if (object->contains(QStringLiteral("error"))) {
            const QJsonValue value = object->value(QStringLiteral("error"));
            if (!value.isObject())
                return fail("error is not an object");
            const QJsonObject err = value.toObject();
            const QJsonValue domain = err.value(QStringLiteral("domain"));
            const auto code = wholeNumber(err.value(QStringLiteral("code")), -kMaxExact, kMaxExact);
            const QJsonValue message = err.value(QStringLiteral("message"));
            // The message may be missing and is then empty, but null or a number in its place is
            // malformed. The domain must not be empty, and the code may be negative.
            if (!domain.isString() || domain.toString().isEmpty() || !code
                || !(message.isString() || message.isUndefined()))
                return fail("malformed error");
            e.error = NEError {domain.toString(), *code, message.toString()};
        }
        return e;
    }
    if (kind == QLatin1String("reply")) {
        e.kind = Event::Kind::Reply;
        const auto id = wholeNumber(object->value(QStringLiteral("id")), 0, kMaxExact);
        if (!id)
            return fail("reply without id");
        e.id = quint64(*id);
        const QJsonValue data = object->value(QStringLiteral("data"));
        // A missing data key is undefined, not null, so it goes on to base64 and fails; a reply
        // without data has to say null.
        if (!data.isNull()) {
            const auto bytesValue = base64(data);
            if (!bytesValue)
                return fail("reply data is not base64");
            e.data = *bytesValue;
        }
        return e;
    }
    return fail("unknown event");
}

void LineBuffer::append(const QByteArray& bytes)
{
    if (m_broken)
        return;
    m_bytes.append(bytes);
    // Without a newline everything held is one unfinished line, so its size can be judged now and
    // the memory stays bounded. With a newline the buffer may rightly be longer, as it can hold
    // several lines; takeLine measures those one at a time.
    if (m_bytes.indexOf('\n') < 0 && m_bytes.size() > maxLineLength) {
        m_broken = true;
        m_bytes.clear();
    }
}

std::optional<QByteArray> LineBuffer::takeLine()
{
    if (m_broken)
        return std::nullopt;
    const qsizetype end = m_bytes.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    // The length excludes the newline, as in parse, so a line of exactly maxLineLength passes
    // both. Once broken, the buffer stays so and yields nothing more; callers tell this from an
    // unfinished line with isBroken.
    if (end > maxLineLength) {
        m_broken = true;
        m_bytes.clear();
        return std::nullopt;
    }
    // From "ab\ncd" this returns "ab" and keeps "cd" for the next append. A lone newline gives an
    // empty line, not nothing, and the decoders then refuse it as no JSON object.
    QByteArray result = m_bytes.left(end);
    m_bytes.remove(0, end + 1);
    return result;
}

} // namespace platform::TunnelProviderWire
