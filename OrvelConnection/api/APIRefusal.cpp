#include "api/APIRefusal.h"

#include "platform/StrictReader.h"

#include <cmath>
#include <limits>

namespace {

const QString kStatus = QStringLiteral("status");
const QString kError = QStringLiteral("error");
const QString kCode = QStringLiteral("code");
constexpr int kDefaultChallengeSeconds = 300;

QString numberText(double number)
{
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 17);
}

// Leading-integer reading of a text: optional sign, then the digits up to the first other character.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break;
        value = value * 10 + (text.at(i).unicode() - '0');
    }
    return negative ? -value : value;
}

std::optional<QJsonValue> errorCodeValue(const QJsonObject& reply)
{
    if (reply.value(kStatus) != QJsonValue(QStringLiteral("error")) || !reply.value(kError).isObject())
        return std::nullopt;
    const QJsonValue code = reply.value(kError).toObject().value(kCode);
    if (!code.isString() && !code.isDouble())
        return std::nullopt;
    return code;
}

int expiry(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        if (std::isfinite(seconds) && std::fabs(seconds) <= double(std::numeric_limits<int>::max()))
            return int(seconds);
        return kDefaultChallengeSeconds;
    }
    if (value.isString()) {
        const std::optional<qint64> seconds = platform::StrictReader::integer(
            value.toString(), platform::StrictReader::Sign::plusOrMinus, std::numeric_limits<int>::min(),
            std::numeric_limits<int>::max());
        if (seconds)
            return int(*seconds);
    }
    return kDefaultChallengeSeconds;
}

} // namespace

std::optional<APIRefusal> APIRefusal::from(const QJsonObject& json)
{
    if (json.value(kStatus) != QJsonValue(QStringLiteral("error")) || !json.value(kError).isObject())
        return std::nullopt;
    const QJsonObject error = json.value(kError).toObject();
    APIRefusal refusal;
    refusal.code = errorCodeText(error.value(kCode)).value_or(QString());
    if (error.value(QStringLiteral("description")).isString())
        refusal.description = error.value(QStringLiteral("description")).toString();
    else if (error.value(QStringLiteral("message")).isString())
        refusal.description = error.value(QStringLiteral("message")).toString();
    if (refusal.code == QLatin1String("11")) {
        const QJsonValue challenge = json.value(QStringLiteral("challenge"));
        if (challenge.isString() && !challenge.toString().isEmpty())
            refusal.challenge = TwoFactorChallenge{challenge.toString(), expiry(json.value(QStringLiteral("challenge_expires_in")))};
    }
    return refusal;
}

APIRefusal::Kind APIRefusal::kind() const
{
    static const struct {
        const char* code;
        Kind kind;
    } table[] = {{"1", Kind::input},          {"2", Kind::userExists},     {"4", Kind::disposableEmail},
                 {"5", Kind::rateLimited},    {"7", Kind::wrongCode},      {"8", Kind::restoreExpired},
                 {"10", Kind::proveAddress},  {"11", Kind::twoFactor},     {"9", Kind::accountClosed}};
    for (const auto& entry : table) {
        if (code == QLatin1String(entry.code))
            return entry.kind;
    }
    return Kind::other;
}

std::optional<qint64> errorCodeInteger(const QJsonValue& code)
{
    if (code.isString())
        return leadingInteger(code.toString());
    if (!code.isDouble())
        return std::nullopt;
    const double number = code.toDouble();
    if (!std::isfinite(number) || std::fabs(number) >= 9.0e18)
        return 0;
    return qint64(number);
}

std::optional<qint64> replyErrorCode(const QJsonObject& reply)
{
    const std::optional<QJsonValue> code = errorCodeValue(reply);
    return code ? errorCodeInteger(*code) : std::nullopt;
}

std::optional<QString> errorCodeText(const QJsonValue& code)
{
    if (code.isString())
        return code.toString();
    if (code.isDouble())
        return numberText(code.toDouble());
    return std::nullopt;
}
