#include "Endpoints.h"

namespace testbed::service {

namespace {

// The in-app message feed. By default every account gets fixtures/messages/feed.json (every
// kind, placement, show rule and date bound, plus items the client must drop). An account
// record may script its answer under "messages": {"feed": "<file in fixtures/messages/>"} for
// another feed, or {"status": 304} (any status, with an optional "body" text) for the service's
// not-modified and error answers.
Reply messageFeed(Call& call)
{
    const QJsonValue locale = call.body.value(QStringLiteral("locale"));
    if (!locale.isString() || locale.toString().isEmpty())
        call.service->problem(QStringLiteral("/messages/v1/: locale missing"));
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials(401);
    if (auto refusal = accountRefusal(call, 401))
        return *refusal;
    const QJsonObject script = call.account->record.value(QStringLiteral("messages")).toObject();
    if (script.contains(QStringLiteral("status"))) {
        return Reply::raw(script.value(QStringLiteral("status")).toInt(),
                          script.value(QStringLiteral("body")).toString().toUtf8());
    }
    const QString feed = script.value(QStringLiteral("feed")).toString(QStringLiteral("feed.json"));
    if (feed.contains(QLatin1Char('/')) || feed.startsWith(QLatin1Char('.'))) {
        call.service->problem(QStringLiteral("/messages/v1/: bad feed name in the account fixture"));
        return Reply::raw(500, {});
    }
    return Reply::raw(200, call.service->fixtureFile(QStringLiteral("messages/") + feed));
}

} // namespace

void registerMessageEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/messages/v1/"), Credential::Hash, VersionHeader::Required,
                 messageFeed});
}

} // namespace testbed::service
