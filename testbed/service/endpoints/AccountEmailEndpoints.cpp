/*
 * Tells a caller whether an e-mail address is already in use, whether its domain has a suggested
 * correction and whether that domain is listed as disposable. The single handler reads the
 * accounts and register.json and changes neither. It is registered without a credential, so the
 * caller needs no account.
 */
#include "Endpoints.h"

namespace testbed::service {

namespace {

// register.json: {"suggest": {"<mistyped domain>": "<domain>"}, "disposable": ["<domain>"]}
Reply registerCheck(Call& call)
{
    const QString email = call.string(QStringLiteral("email")).trimmed();
    if (!email.contains(QLatin1Char('@')))
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Enter a valid e-mail address"));
    bool taken = false;
    for (const Account& account : call.service->accounts().all()) {
        taken = taken || account.username().compare(email, Qt::CaseInsensitive) == 0
            || account.record.value(QStringLiteral("email")).toString().compare(email, Qt::CaseInsensitive) == 0;
    }
    const QJsonObject rules = call.service->fixtureObject(QStringLiteral("register.json"));
    const QString local = email.section(QLatin1Char('@'), 0, -2);
    const QString domain = email.section(QLatin1Char('@'), -1).toLower();
    const QString corrected = rules.value(QStringLiteral("suggest")).toObject().value(domain).toString();
    return Reply::success(
        {{QStringLiteral("taken"), taken},
         {QStringLiteral("suggest"), corrected.isEmpty() ? QString() : local + QLatin1Char('@') + corrected},
         {QStringLiteral("disposable"), rules.value(QStringLiteral("disposable")).toArray().contains(domain)}});
}

} // namespace

void registerAccountEmailEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/register/check/v1/"), Credential::None,
                 VersionHeader::Absent, registerCheck});
}

} // namespace testbed::service
