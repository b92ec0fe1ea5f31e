/*
 * Keeps the state of each mailed-code exchange inside the account's own record, so it lives and
 * goes with the account. requestCode stores a code, verify trades it for the credentials and a
 * password ticket, and that ticket then lets setPassword set a password or changeEmail move a
 * working address. Since most of these calls arrive without credentials, the handlers find the
 * account themselves and set call.account before they ask accountRefusal. The counters for mails
 * and wrong codes are shared by all these calls of an account.
 */
#include "Endpoints.h"

#include <QRandomGenerator>
#include <QRegularExpression>

// The calls around a code mailed to the user: sign-in by code, proof of an address, a new password
// with a ticket, and the change of the account's address. Mailed codes land in the account's
// record under "mail" (its "codes" map is the mailbox, by address, that tests read the codes from).
namespace testbed::service {

namespace {

constexpr int kMaxSends = 5;       // code mails per account before the service says "too many"
constexpr int kMaxWrongCodes = 5;  // wrong codes per account before it says "too many"
// Both limits are allowed lengths, counted in QString units. The refusal text in setPassword
// repeats the numbers and must change with them.
constexpr int kMinPasswordLength = 10;
constexpr int kMaxPasswordLength = 60;

// Builds text digit by digit, so leading zeros are kept: "004217" is a possible code of six and
// must not be turned into a number.
QString random(int digits)
{
    QString text;
    for (int i = 0; i < digits; ++i)
        text.append(QChar(u'0' + char16_t(QRandomGenerator::global()->bounded(10))));
    return text;
}

// Twelve random digits after the prefix: "rt-" for a ticket that goes with a mailed code, "pt-"
// for one that allows a password or address change.
QString newTicket(const char* prefix)
{
    return QLatin1String(prefix) + random(12);
}

// The account's mail state, read and written whole.
QJsonObject mail(const Account& account)
{
    return account.record.value(QStringLiteral("mail")).toObject();
}

void setMail(Account& account, const QJsonObject& state)
{
    account.record.insert(QStringLiteral("mail"), state);
}

// Reads the whole mail object, changes one key and writes it back. Only an undefined value removes
// the key. An empty {} as argument makes a null value, which is stored; readers here treat it as
// absent, since null is not a string and turns into an empty object.
void setMailValue(Account& account, const QString& key, const QJsonValue& value)
{
    QJsonObject state = mail(account);
    if (value.isUndefined())
        state.remove(key);
    else
        state.insert(key, value);
    setMail(account, state);
}

QJsonObject mailObject(const Account& account, const QString& key)
{
    return mail(account).value(key).toObject();
}

// The same one level deeper, for the maps "codes" and "tickets". The inner object is created when
// it does not exist yet.
void setMailObjectValue(Account& account, const QString& object, const QString& key, const QJsonValue& value)
{
    QJsonObject inner = mailObject(account, object);
    if (value.isUndefined())
        inner.remove(key);
    else
        inner.insert(key, value);
    setMailValue(account, object, inner);
}

// Asks for exactly one @, no white space, and a dot with text on both sides in the part after the
// @. It is a check of form only.
bool looksLikeAddress(const QString& address)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return form.match(address).hasMatch();
}

// Takes what follows the last @ in lower case, so domains can be compared with a plain lower-case
// list. A text without an @ comes back whole.
QString domainOf(const QString& address)
{
    return address.section(QLatin1Char('@'), -1).toLower();
}

// The account whose address (or user name) this is.
Account* accountByAddress(Service& service, const QString& address)
{
    // Goes through the accounts read-only, ignoring case, and asks the store for a changeable
    // pointer to the first match. An empty address matches an account without an e-mail, so
    // callers check the form first or, as verify does, depend on a stored code.
    for (const Account& candidate : service.accounts().all()) {
        const bool matches = candidate.record.value(QStringLiteral("email")).toString().compare(address, Qt::CaseInsensitive) == 0
            || candidate.username().compare(address, Qt::CaseInsensitive) == 0;
        if (matches)
            return service.accounts().find(candidate.username());
    }
    return nullptr;
}

// The address the service can mail for the account, or empty.
QString mailableAddress(const Account& account)
{
    static const QStringList unusable{QStringLiteral("placeholder"), QStringLiteral("bounced"),
                                      QStringLiteral("undeliverable")};
    // Only these three states make an address unusable; a missing or other state counts as usable.
    // The result can still be empty when the record has no address.
    if (unusable.contains(account.record.value(QStringLiteral("email_status")).toString()))
        return {};
    return account.record.value(QStringLiteral("email")).toString();
}

// Keeps the first character and the domain. The three asterisks are fixed, so the length of the
// name does not show.
QString masked(const QString& address)
{
    return address.left(1) + QStringLiteral("***@") + domainOf(address);
}

// Counts a mail; answers the refusal when the account has had too many.
std::optional<Reply> countSend(Account& account)
{
    // With four mails counted the fifth still goes out and raises the count to 5; the sixth
    // request is refused. The count starts again at 0 when verified runs.
    const int sends = mail(account).value(QStringLiteral("sends")).toInt();
    if (sends >= kMaxSends)
        return Reply::refusal(QStringLiteral("5"), QStringLiteral("Too many codes requested; try again later"));
    setMailValue(account, QStringLiteral("sends"), sends + 1);
    return std::nullopt;
}

// Mails a fresh code to the address and answers it.
QString mailCode(Account& account, const QString& address)
{
    const QString code = random(6);
    // The mailbox is keyed by the lower-case address, so reading it needs the same lower-casing. A
    // new code replaces the earlier one for that address. Callers run countSend first, as nothing
    // is counted here.
    setMailObjectValue(account, QStringLiteral("codes"), address.toLower(), code);
    return code;
}

// Compares a typed code with the one expected; a wrong one counts towards the limit.
std::optional<Reply> checkCode(Account& account, const QString& expected, const QString& typed)
{
    const int wrong = mail(account).value(QStringLiteral("wrong")).toInt();
    // The limit is tested before the code, so after five wrong codes even the right one gets
    // refusal 5. With four counted, another wrong code gets refusal 7 and makes it five. A newly
    // mailed code does not reset the count; a right code below the limit does.
    if (wrong >= kMaxWrongCodes)
        return Reply::refusal(QStringLiteral("5"), QStringLiteral("Too many attempts; try again later"));
    if (typed != expected) {
        setMailValue(account, QStringLiteral("wrong"), wrong + 1);
        return Reply::refusal(QStringLiteral("7"), QStringLiteral("That code is not right"));
    }
    setMailValue(account, QStringLiteral("wrong"), 0);
    return std::nullopt;
}

// Reports a missing, empty or non-text locale and lets the call go on.
void expectLocale(Call& call)
{
    if (!call.body.value(QStringLiteral("locale")).isString() || call.string(QStringLiteral("locale")).isEmpty())
        call.service->problem(call.path + QStringLiteral(": no locale"));
}

// POST /account/code/v1/: {email, locale} mails a sign-in or proof code to the address;
// {username, password (hash), locale} mails a proof code to the account's own address with a ticket.
Reply requestCode(Call& call)
{
    expectLocale(call);
    // The presence of "username" alone picks the form with credentials; an address sent along is
    // reported and otherwise ignored.
    if (call.body.contains(QStringLiteral("username"))) {
        if (call.body.contains(QStringLiteral("email")))
            call.service->problem(QStringLiteral("/account/code/v1/: both an address and credentials"));
        Account* account = call.service->accounts().find(call.string(QStringLiteral("username")));
        if (!account)
            return Reply::wrongCredentials();
        // The endpoint is registered without credentials, so the password is matched here. A
        // password sent as typed is recognised for the report, but only the hash form is let
        // through.
        const AccountStore::Match match = AccountStore::match(*account, call.string(QStringLiteral("password")), nullptr);
        if (match == AccountStore::Match::Plain)
            call.service->problem(QStringLiteral("/account/code/v1/: the password was sent as typed where the hash is due"));
        if (match != AccountStore::Match::Hash)
            return Reply::wrongCredentials();
        // accountRefusal works on the account in the call, so it has to be set first.
        call.account = account;
        if (auto refusal = accountRefusal(call))
            return *refusal;
        const QString address = mailableAddress(*account);
        // Answered before countSend, so an account without a usable address does not use up one of
        // its mails.
        if (address.isEmpty())
            return Reply::success({{QStringLiteral("result"), QStringLiteral("needs_email")}});
        if (auto refusal = countSend(*account))
            return *refusal;
        const QString ticket = newTicket("rt-");
        // One code is stored twice: by address for the mailbox and by ticket for verify. mailCode
        // runs while the arguments are evaluated, before setMailObjectValue reads the mail state,
        // so neither write overwrites the other.
        setMailObjectValue(*account, QStringLiteral("tickets"), ticket, mailCode(*account, address));
        return Reply::success({{QStringLiteral("result"), QStringLiteral("code_sent")},
                               {QStringLiteral("restore_ticket"), ticket},
                               {QStringLiteral("email"), masked(address)}});
    }

    const QString address = call.string(QStringLiteral("email"));
    if (!looksLikeAddress(address))
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Enter a valid e-mail address"));
    // An address without an account is answered alike: nobody learns which addresses have one.
    Account* account = accountByAddress(*call.service, address);
    if (!account)
        return Reply::success({{QStringLiteral("result"), QStringLiteral("code_sent")}});
    call.account = account;
    // Asks for the scripted refusal alone instead of accountRefusal, so a closed account is not
    // told apart from others here.
    const QJsonObject scripted = account->scriptedRefusal(call.path);
    if (!scripted.isEmpty())
        return Reply::scripted(scripted);
    if (auto refusal = countSend(*account))
        return *refusal;
    // The code itself is never part of a reply; it is read from the mailbox in the account's
    // record.
    mailCode(*account, address);
    return Reply::success({{QStringLiteral("result"), QStringLiteral("code_sent")}});
}

// The verified account, as the reply gives it: its credentials, or "no_service", with a fresh
// password ticket; and the second factor's fields.
Reply verified(Account& account, QJsonObject fields)
{
    const QString passwordTicket = newTicket("pt-");
    QJsonArray tickets = mail(account).value(QStringLiteral("password_tickets")).toArray();
    // Tickets are collected in a list, so one from an earlier verification stays valid beside the
    // new one until it is used or the address changes.
    tickets.append(passwordTicket);
    setMailValue(account, QStringLiteral("password_tickets"), tickets);
    setMailValue(account, QStringLiteral("sends"), 0);
    fields.insert(QStringLiteral("password_ticket"), passwordTicket);
    // An account without service still gets its password ticket but no user name or password. Only
    // this case carries a "result"; otherwise the credentials themselves are the answer.
    if (account.record.value(QStringLiteral("no_service")).toBool()) {
        fields.insert(QStringLiteral("result"), QStringLiteral("no_service"));
    } else {
        fields.insert(QStringLiteral("username"), account.username());
        fields.insert(QStringLiteral("password"), account.password());
    }
    return Reply::success(fields);
}

// POST /account/verify/v1/: {email, code, ultra: 1} or {restore_ticket, code}, each with the
// two-factor fields ("twofa" always; token, challenge and answer when the client has them).
Reply verify(Call& call)
{
    if (call.string(QStringLiteral("twofa")) != QLatin1String("1"))
        call.service->problem(QStringLiteral("/account/verify/v1/: the two-factor marker \"twofa\" is missing"));
    const bool byTicket = call.body.contains(QStringLiteral("restore_ticket"));
    const bool byAddress = call.body.contains(QStringLiteral("email"));
    // A call with both or neither is reported and still handled: a ticket wins over an address,
    // and with neither the lookup goes on with an empty address.
    if (byTicket == byAddress)
        call.service->problem(QStringLiteral("/account/verify/v1/: neither or both of an address and a ticket"));
    if (byAddress && call.body.value(QStringLiteral("ultra")) != QJsonValue(1))
        call.service->problem(QStringLiteral("/account/verify/v1/: \"ultra\" is not the number 1"));
    if (byTicket && call.body.contains(QStringLiteral("ultra")))
        call.service->problem(QStringLiteral("/account/verify/v1/: \"ultra\" sent with a ticket"));
    const QString code = call.string(QStringLiteral("code"));

    Account* account = nullptr;
    QString expected;
    if (byTicket) {
        const QString ticket = call.string(QStringLiteral("restore_ticket"));
        // A ticket does not name its account, so the accounts are searched for it. A used ticket
        // is stored as null, fails the test for a string and so counts as not found.
        for (const Account& candidate : call.service->accounts().all()) {
            const QJsonValue stored = mailObject(candidate, QStringLiteral("tickets")).value(ticket);
            if (stored.isString()) {
                account = call.service->accounts().find(candidate.username());
                expected = stored.toString();
            }
        }
    } else {
        const QString address = call.string(QStringLiteral("email"));
        account = accountByAddress(*call.service, address);
        if (account)
            expected = mailObject(*account, QStringLiteral("codes")).value(address.toLower()).toString();
    }
    // An unknown ticket, an unknown address and a code already used give the same answer, and none
    // of them counts as a wrong attempt.
    if (!account || expected.isEmpty())
        return Reply::refusal(QStringLiteral("8"), QStringLiteral("This code has expired; ask for a new one"));
    call.account = account;
    if (auto refusal = accountRefusal(call))
        return *refusal;
    if (auto refusal = checkCode(*account, expected, code))
        return *refusal;
    QJsonObject fields;
    // The gate comes after the code check but before the code is used up. When it answers with a
    // challenge, the client can repeat the call with the same code and its second factor.
    if (account->twoFactorEnabled()) {
        if (auto refusal = twoFactorGate(call, *account, fields))
            return *refusal;
    }
    // The code is used up.
    if (byTicket)
        setMailObjectValue(*account, QStringLiteral("tickets"), call.string(QStringLiteral("restore_ticket")), {});
    else
        setMailObjectValue(*account, QStringLiteral("codes"), call.string(QStringLiteral("email")).toLower(), {});
    return verified(*account, fields);
}

// Answers the first account that holds the ticket, or null when it is unknown, used or cleared by
// a change of address.
Account* accountByPasswordTicket(Service& service, const QString& ticket)
{
    for (const Account& candidate : service.accounts().all()) {
        if (mail(candidate).value(QStringLiteral("password_tickets")).toArray().contains(ticket))
            return service.accounts().find(candidate.username());
    }
    return nullptr;
}

void dropPasswordTicket(Account& account, const QString& ticket)
{
    QJsonArray tickets = mail(account).value(QStringLiteral("password_tickets")).toArray();
    // Goes from the end to the front, so removing an entry does not shift those still to be
    // visited, and repeated entries go too.
    for (qsizetype i = tickets.size() - 1; i >= 0; --i) {
        if (tickets.at(i) == QJsonValue(ticket))
            tickets.removeAt(i);
    }
    setMailValue(account, QStringLiteral("password_tickets"), tickets);
}

// POST /account/password/v1/: {password_ticket, password (as typed)}.
Reply setPassword(Call& call)
{
    const QString ticket = call.string(QStringLiteral("password_ticket"));
    if (!call.body.value(QStringLiteral("password")).isString())
        call.service->problem(QStringLiteral("/account/password/v1/: no new password"));
    Account* account = accountByPasswordTicket(*call.service, ticket);
    if (!account)
        return Reply::refusal(QStringLiteral("8"), QStringLiteral("This link has expired; start again"));
    call.account = account;
    if (auto refusal = accountRefusal(call))
        return *refusal;
    const QString password = call.string(QStringLiteral("password"));
    // Refused before the ticket is dropped, so the user can try another password with the same
    // ticket. A password that is not a text was only reported above; it reads as empty here and is
    // refused too.
    if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength)
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("The password must have 10 to 60 characters"));
    QJsonObject record = account->record;
    record.insert(QStringLiteral("password"), password);
    account->record = record;
    // The hash is kept beside the record and has to follow the password, or calls that sign in
    // with the hash would still be matched against the old one.
    account->passwordHash = AccountStore::hash(password);
    dropPasswordTicket(*account, ticket);
    return Reply::success({{QStringLiteral("result"), QStringLiteral("changed")}});
}

// POST /account/email/v1/ with the account's credentials (hash): {email, locale, password_ticket?}
// mails a confirmation code to the new address; {code} confirms the change.
Reply changeEmail(Call& call)
{
    if (call.auth != Auth::Ok)
        return Reply::wrongCredentials();
    if (auto refusal = accountRefusal(call))
        return *refusal;
    Account& account = *call.account;

    if (call.body.contains(QStringLiteral("code"))) {
        if (call.body.contains(QStringLiteral("email")))
            call.service->problem(QStringLiteral("/account/email/v1/: a confirmation with an address"));
        const QJsonObject pending = mailObject(account, QStringLiteral("pending"));
        // Nothing pending means no change was asked for or it was already confirmed, so sending
        // the same confirmation twice gets refusal 8.
        if (pending.isEmpty())
            return Reply::refusal(QStringLiteral("8"), QStringLiteral("This code has expired; ask for a new one"));
        if (auto refusal = checkCode(account, pending.value(QStringLiteral("code")).toString(),
                                     call.string(QStringLiteral("code"))))
            return *refusal;
        account.record.insert(QStringLiteral("email"), pending.value(QStringLiteral("email")));
        account.record.insert(QStringLiteral("email_status"), QStringLiteral("confirmed"));
        // Ends the request by storing null, which reads as an empty object. The password tickets
        // are cleared as well, so none from before the change can be used afterwards.
        setMailValue(account, QStringLiteral("pending"), {});
        setMailValue(account, QStringLiteral("password_tickets"), QJsonArray());
        return Reply::success({{QStringLiteral("result"), QStringLiteral("changed")}});
    }

    expectLocale(call);
    const QString address = call.string(QStringLiteral("email"));
    if (!looksLikeAddress(address))
        return Reply::refusal(QStringLiteral("1"), QStringLiteral("Enter a valid e-mail address"));
    const QJsonObject rules = call.service->fixtureObject(QStringLiteral("register.json"));
    // The domain is in lower case here and the comparison is exact, so entries in the fixture have
    // to be lower case to match.
    if (rules.value(QStringLiteral("disposable")).toArray().contains(domainOf(address)))
        return Reply::refusal(QStringLiteral("4"), QStringLiteral("Disposable addresses cannot be used"));
    const Account* owner = accountByAddress(*call.service, address);
    // The account's own address is let through, so a user can have the current address confirmed
    // again.
    if (owner && owner->username() != account.username())
        return Reply::refusal(QStringLiteral("2"), QStringLiteral("Another account uses this address"));
    // An account whose address works must prove it before it moves; one without may move at once.
    if (!mailableAddress(account).isEmpty()) {
        const QJsonValue ticket = call.body.value(QStringLiteral("password_ticket"));
        // The ticket has to belong to this very account. It is only looked at and not used up, so
        // a repeated request for a new code can carry it again.
        const bool proven = ticket.isString()
            && mail(account).value(QStringLiteral("password_tickets")).toArray().contains(ticket);
        if (!proven)
            return Reply::refusal(QStringLiteral("10"), QStringLiteral("Confirm your current address first"));
    }
    // Counted last, after the checks that can refuse the address, so a refused request costs no
    // mail.
    if (auto refusal = countSend(account))
        return *refusal;
    // Replaces an earlier pending change, whose code then no longer confirms anything. mailCode
    // has finished its own write to the mail state before setMailValue reads it, so the mailbox
    // entry is kept.
    setMailValue(account, QStringLiteral("pending"),
                 QJsonObject{{QStringLiteral("email"), address}, {QStringLiteral("code"), mailCode(account, address)}});
    return Reply::success({{QStringLiteral("result"), QStringLiteral("code_sent")}, {QStringLiteral("email"), address}});
}

} // namespace

// The first three are registered without credentials because a code or ticket, or the password
// check inside requestCode, stands in for them. Only the change of address relies on the service
// having checked the account.
void registerRestoreEndpoints(Service& service)
{
    service.add({QStringLiteral("POST"), QStringLiteral("/account/code/v1/"), Credential::None, VersionHeader::Absent,
                 requestCode});
    service.add({QStringLiteral("POST"), QStringLiteral("/account/verify/v1/"), Credential::None,
                 VersionHeader::Absent, verify});
    service.add({QStringLiteral("POST"), QStringLiteral("/account/password/v1/"), Credential::None,
                 VersionHeader::Absent, setPassword});
    service.add({QStringLiteral("POST"), QStringLiteral("/account/email/v1/"), Credential::Hash, VersionHeader::Absent,
                 changeEmail});
}

} // namespace testbed::service
