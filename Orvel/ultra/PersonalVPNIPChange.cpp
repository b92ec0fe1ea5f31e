#include "ultra/PersonalVPNIPChange.h"

#include "api/APIManager.h"
#include "api/APIRefusal.h"
#include "catalogue/DedicatedIPs.h"
#include "messages/InAppMessages.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"
#include "ultra/UltraAccount.h"

#include "platform/Keychain.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

const QString PersonalVPNIPChange::path = QStringLiteral("/personal-vpn/ip-change/v1/");

namespace {

const QString kUltraPrefix = QStringLiteral("ultra-");

// Entry ids whose confirm is on its way.
QSet<QString>& confirming()
{
    static QSet<QString> ids;
    return ids;
}

// Holds an entry's place among the confirms on their way for as long as it lives.
class ConfirmMark {
public:
    explicit ConfirmMark(QString id)
        : m_id(std::move(id))
    {
        confirming().insert(m_id);
    }
    ~ConfirmMark() { confirming().remove(m_id); }
    ConfirmMark(const ConfirmMark&) = delete;
    ConfirmMark& operator=(const ConfirmMark&) = delete;

private:
    QString m_id;
};

} // namespace

QUrl PersonalVPNIPChange::defaultPaymentPage()
{
    static const QUrl page(QStringLiteral("https://orvel.app/clientarea/personal-vpn"));
    return page;
}

std::optional<PersonalVPNIPChange::Quote> PersonalVPNIPChange::Quote::from(const QJsonObject& reply)
{
    if (reply.isEmpty())
        return std::nullopt;
    Quote quote;
    const bool free = reply.value(QStringLiteral("free")) == QJsonValue(true);
    const QJsonValue price = reply.value(QStringLiteral("price"));
    const QString trimmed = price.isString() ? price.toString().trimmed() : QString();
    if (!free) {
        if (trimmed.isEmpty())
            return std::nullopt;
        quote.price = trimmed;
    }
    const QJsonValue url = reply.value(QStringLiteral("url"));
    const QUrl address = url.isString() ? QUrl(url.toString(), QUrl::StrictMode) : QUrl();
    const bool https = address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty()
        && url.toString().startsWith(QLatin1String("https:"));
    quote.url = https ? address : defaultPaymentPage();
    const QJsonValue card = reply.value(QStringLiteral("card_on_file"));
    quote.cardOnFile = card.isBool() ? card.toBool() : true;
    return quote;
}

PersonalVPNIPChange::Failure PersonalVPNIPChange::failure(const std::optional<QString>& code)
{
    if (!code)
        return Failure::failed;
    static const QHash<QString, Failure> table {
        {QStringLiteral("22"), Failure::unavailable}, {QStringLiteral("30"), Failure::notFound},
        {QStringLiteral("31"), Failure::noCard},      {QStringLiteral("32"), Failure::declined},
        {QStringLiteral("33"), Failure::storeBuild},  {QStringLiteral("34"), Failure::alreadyRequested},
    };
    return table.value(*code, Failure::failed);
}

bool PersonalVPNIPChange::isConfirming(const QString& entryId)
{
    return confirming().contains(entryId);
}

Result<QJsonObject, PersonalVPNIPChange::Failure> PersonalVPNIPChange::read(const std::optional<QByteArray>& body)
{
    if (!body)
        return Failure::noConnection;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Failure::failed;
    const QJsonObject reply = document.object();
    if (reply.value(QStringLiteral("status")) == QJsonValue(QStringLiteral("success")))
        return reply;
    const QJsonValue errorObject = reply.value(QStringLiteral("error"));
    if (!errorObject.isObject())
        return Failure::failed;
    return failure(errorCodeText(errorObject.toObject().value(QStringLiteral("code"))));
}

QCoro::Task<Result<QJsonObject, PersonalVPNIPChange::Failure>> PersonalVPNIPChange::request(DedicatedIP entry,
                                                                                           bool confirm)
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        co_return Failure::failed;
    QCoro::Task<std::optional<QString>> asked = platform::Keychain::askFor<std::optional<QString>>(
        [name = *username] { return KeyChainController::passwordText(name); });
    const std::optional<QString> password = co_await asked;
    if (!password)
        co_return Failure::failed;
    const std::optional<QString> hashed = APIManager::hashedPassword(*password);
    if (!hashed)
        co_return Failure::failed;

    QJsonObject body {{QStringLiteral("username"), *username},
                      {QStringLiteral("password"), *hashed},
                      {QStringLiteral("locale"), InAppMessages::requestLanguage()}};
    if (entry.isUltra() && entry.id().startsWith(kUltraPrefix))
        body.insert(QStringLiteral("ultra_id"), entry.id().mid(kUltraPrefix.size()));
    else
        body.insert(QStringLiteral("id"), entry.id());
    if (confirm)
        body.insert(QStringLiteral("confirm"), true);

    QCoro::Task<InAppMessages::JSONReply> call = InAppMessages::postJSON(path, body);
    const InAppMessages::JSONReply reply = co_await std::move(call);
    co_return read(reply.body);
}

QCoro::Task<Result<PersonalVPNIPChange::Quote, PersonalVPNIPChange::Failure>> PersonalVPNIPChange::quote(DedicatedIP entry)
{
    QCoro::Task<Result<QJsonObject, Failure>> call = request(std::move(entry), false);
    const Result<QJsonObject, Failure> reply = co_await std::move(call);
    if (!reply)
        co_return reply.error();
    const std::optional<Quote> quote = Quote::from(reply.value());
    if (!quote)
        co_return Failure::failed;
    co_return *quote;
}

QCoro::Task<std::optional<PersonalVPNIPChange::Failure>> PersonalVPNIPChange::confirm(DedicatedIP entry)
{
    // A charge must never be ordered twice by a double click or a repeated call.
    if (isConfirming(entry.id()))
        co_return Failure::alreadyRequested;
    const ConfirmMark mark(entry.id());
    QCoro::Task<Result<QJsonObject, Failure>> call = request(entry, true);
    const Result<QJsonObject, Failure> reply = co_await std::move(call);
    if (!reply)
        co_return reply.error();

    const QJsonObject& data = reply.value();
    if (data.value(QStringLiteral("dedicated")).isArray())
        DedicatedIPs::record(data, DedicatedIPs::shared());
    if (data.value(QStringLiteral("ultra")).isObject())
        UltraAccount::record(data, QList<UltraAccount*> {&UltraAccount::shared()});

    APIManager::refreshStoredAccountStatus();
    co_return std::nullopt;
}
