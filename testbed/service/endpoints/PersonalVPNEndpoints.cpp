// The paid change of address of a dedicated IP or an owned personal server,
// "/personal-vpn/ip-change/v1/": without "confirm" it quotes, with "confirm": true it orders.
//
// What an account is charged comes from its fixture under "ip_change": {"free": bool, "price":
// text, "card_on_file": bool, "url": text, "decline": bool}; without it a change costs "$4.99"
// and a card is on file. An entry is named by "id" (a dedicated IP of the account) or "ultra_id"
// (the account's own personal server). An order marks the entry as changing its address, counts
// a charge under "ip_change_charges" for a paid one, and answers the account's data.
//
// Refusals: 30 unknown entry, 22 entry still being prepared, 34 a change already ordered, 31 a
// paid order without a card on file, 32 the card declined ("decline" in the fixture).
#include "Endpoints.h"

namespace testbed::service {

namespace {

const QString kChangePending = QStringLiteral("ip_change_pending");

QString idText(const QJsonValue& value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : value.toString();
}

// Where the named entry lives in the account's record; the key is empty when it is not there.
struct Entry {
    QString key; // "dedicated" or "ultra"
    qsizetype index = -1;
};

Entry findEntry(const Call& call)
{
    const QJsonObject& record = call.account->record;
    if (call.body.contains(QStringLiteral("ultra_id"))) {
        const QJsonObject membership = record.value(QStringLiteral("ultra")).toObject();
        if (membership.value(QStringLiteral("role")).toString() == QLatin1String("owner")
            && membership.value(QStringLiteral("server")).toObject().value(QStringLiteral("id")).toString()
                == call.string(QStringLiteral("ultra_id")))
            return {QStringLiteral("ultra"), 0};
        return {};
    }
    const QJsonArray dedicated = record.value(QStringLiteral("dedicated")).toArray();
    for (qsizetype i = 0; i < dedicated.size(); ++i) {
        if (idText(dedicated.at(i).toObject().value(QStringLiteral("id"))) == call.string(QStringLiteral("id")))
            return {QStringLiteral("dedicated"), i};
    }
    return {};
}

Reply ipChange(Call& call)
{
    const QJsonObject& body = call.body;
    if (!body.value(QStringLiteral("locale")).isString())
        call.service->problem(QStringLiteral("/personal-vpn/ip-change/v1/: no locale"));
    if (body.contains(QStringLiteral("id")) == body.contains(QStringLiteral("ultra_id")))
        call.service->problem(QStringLiteral("/personal-vpn/ip-change/v1/: not exactly one of \"id\" and \"ultra_id\""));
    if (body.contains(QStringLiteral("confirm")) && body.value(QStringLiteral("confirm")) != QJsonValue(true))
        call.service->problem(QStringLiteral("/personal-vpn/ip-change/v1/: \"confirm\" is present but not true"));
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;

    Account& account = *call.account;
    const Entry entry = findEntry(call);
    if (entry.key.isEmpty())
        return Reply::refusal(QStringLiteral("30"), QStringLiteral("This server is not on your account"));
    const bool ultra = entry.key == QLatin1String("ultra");
    QJsonObject membership = account.record.value(QStringLiteral("ultra")).toObject();
    QJsonArray dedicated = account.record.value(QStringLiteral("dedicated")).toArray();
    QJsonObject item = ultra ? membership.value(QStringLiteral("server")).toObject() : dedicated.at(entry.index).toObject();
    const QString status = item.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("pending"))
        return Reply::refusal(QStringLiteral("22"), QStringLiteral("This server is still being prepared"));
    if (status == kChangePending || item.value(kChangePending).toBool())
        return Reply::refusal(QStringLiteral("34"), QStringLiteral("A new address is already on its way"));

    const QJsonObject terms = account.record.value(QStringLiteral("ip_change")).toObject();
    const bool free = terms.value(QStringLiteral("free")).toBool(false);
    const bool card = terms.value(QStringLiteral("card_on_file")).toBool(true);
    if (body.value(QStringLiteral("confirm")) != QJsonValue(true)) {
        QJsonObject quote {{QStringLiteral("free"), free},
                           {QStringLiteral("card_on_file"), card},
                           {QStringLiteral("url"), terms.value(QStringLiteral("url")).toString(QStringLiteral("https://billing.orvel.test/card"))}};
        if (!free)
            quote.insert(QStringLiteral("price"), terms.value(QStringLiteral("price")).toString(QStringLiteral("$4.99")));
        return Reply::success(quote);
    }

    if (!free && !card)
        return Reply::refusal(QStringLiteral("31"), QStringLiteral("There is no card on file"));
    if (!free && terms.value(QStringLiteral("decline")).toBool(false))
        return Reply::refusal(QStringLiteral("32"), QStringLiteral("The card was declined"));
    if (ultra) {
        item.insert(kChangePending, true);
        membership.insert(QStringLiteral("server"), item);
        account.record.insert(QStringLiteral("ultra"), membership);
    } else {
        item.insert(QStringLiteral("status"), kChangePending);
        dedicated.replace(entry.index, item);
        account.record.insert(QStringLiteral("dedicated"), dedicated);
    }
    if (!free)
        account.record.insert(QStringLiteral("ip_change_charges"), account.record.value(QStringLiteral("ip_change_charges")).toInt() + 1);
    QJsonObject fields;
    insertAccountData(account, fields);
    return Reply::success(fields);
}

} // namespace

void registerPersonalVPNEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/personal-vpn/ip-change/v1/"), Credential::Hash,
                 VersionHeader::Required, ipChange});
}

} // namespace testbed::service
