/*
 * Carries out the calls of an e-mail change and turns their replies into typed results. Calls that
 * act on the account build a body from the user name and the hashed password, add their own
 * fields, and post it with the restore service's static helpers; the remaining proof calls are
 * handed to the restore member. The two reply parsers deal with a classified failure first and
 * then require an exact result word, so an unexpected answer ends as unknown and not as a success.
 */
#include "accounts/AccountEmail.h"

#include "api/APIManager.h"

namespace {

using Restore = LiveAccountRestoreService;

// Built outside the coroutines (GCC 12 and initializer lists in coroutine bodies). None when the
// password cannot be hashed: then nothing is sent.
std::optional<QJsonObject> credentials(const QString& username, const QString& password)
{
    const std::optional<QString> hash = APIManager::hashedPassword(password);
    if (!hash)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), *hash}};
}

} // namespace

Response<AccountCodeAnswer> LiveAccountEmailService::accountCode(const DataReply& reply)
{
    using R = Response<AccountCodeAnswer>;
    const Restore::Classified classified = Restore::json(reply);
    if (const auto* failure = std::get_if<Restore::Failure>(&classified))
        return failure->response<AccountCodeAnswer>();
    // Reached only when no failure was held; without the early return above, std::get would throw
    // on a failed reply.
    const QJsonObject& object = std::get<QJsonObject>(classified);
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result == QJsonValue(QStringLiteral("needs_email")))
        return R::success(AccountCodeAnswer::needsEmail());
    // A missing or non-text "result" compares unequal as well, so it ends here as unknown.
    if (result != QJsonValue(QStringLiteral("code_sent")))
        return R::unknown();
    const QJsonValue ticket = object.value(QStringLiteral("restore_ticket"));
    // A missing key gives an undefined value, which is not a string. A code without its ticket
    // could not be checked later, so the whole reply is rejected although a code may have been
    // mailed.
    if (!ticket.isString() || ticket.toString().isEmpty())
        return R::unknown();
    return R::success(AccountCodeAnswer::codeSent(object.value(QStringLiteral("email")).toString(), ticket.toString()));
}

Response<QString> LiveAccountEmailService::changeRequested(const DataReply& reply, const QString& sentAddress)
{
    const Restore::Classified classified = Restore::json(reply);
    if (const auto* failure = std::get_if<Restore::Failure>(&classified))
        return failure->response<QString>();
    const QJsonObject& object = std::get<QJsonObject>(classified);
    if (object.value(QStringLiteral("result")) != QJsonValue(QStringLiteral("code_sent")))
        return Response<QString>::unknown();
    const QJsonValue shown = object.value(QStringLiteral("email"));
    // The address only tells the user where to look for the code, so a reply without one still
    // counts as success.
    return Response<QString>::success(shown.isString() ? shown.toString() : sentAddress);
}

// The strings are taken by value because a coroutine keeps its parameters in its own frame; a
// reference could dangle once it suspends.
QCoro::Task<Response<AccountCodeAnswer>> LiveAccountEmailService::requestAccountCode(QString username, QString password)
{
    std::optional<QJsonObject> parameters = credentials(username, password);
    if (!parameters)
        co_return Response<AccountCodeAnswer>::unknown();
    parameters->insert(QStringLiteral("locale"), Restore::locale());
    co_return accountCode(co_await Restore::post(RestoreCall::requestCode, std::move(*parameters)));
}

QCoro::Task<Response<SignedInAccount>> LiveAccountEmailService::verifyProofWithTicket(
    QString code, QString ticket, std::optional<TwoFactorAnswer> twoFactor)
{
    co_return co_await restore.verifyWithTicket(std::move(code), std::move(ticket), std::move(twoFactor));
}

QCoro::Task<Response<bool>> LiveAccountEmailService::requestProofCode(QString email)
{
    co_return co_await restore.requestCode(std::move(email));
}

QCoro::Task<Response<SignedInAccount>> LiveAccountEmailService::verifyProofWithEmail(
    QString code, QString email, std::optional<TwoFactorAnswer> twoFactor)
{
    co_return co_await restore.verifyWithEmail(std::move(code), std::move(email), std::move(twoFactor));
}

QCoro::Task<Response<QString>> LiveAccountEmailService::requestChange(QString email, QString username, QString password,
                                                                      std::optional<QString> passwordTicket)
{
    std::optional<QJsonObject> parameters = credentials(username, password);
    if (!parameters)
        co_return Response<QString>::unknown();
    parameters->insert(QStringLiteral("email"), email);
    parameters->insert(QStringLiteral("locale"), Restore::locale());
    if (passwordTicket)
        parameters->insert(QStringLiteral("password_ticket"), *passwordTicket);
    const DataReply reply = co_await Restore::post(RestoreCall::changeEmail, std::move(*parameters));
    // The address sent is still needed after the wait, as the fallback for a reply that does not
    // show one.
    co_return changeRequested(reply, email);
}

QCoro::Task<Response<bool>> LiveAccountEmailService::confirmChange(QString code, QString username, QString password)
{
    std::optional<QJsonObject> parameters = credentials(username, password);
    if (!parameters)
        co_return Response<bool>::unknown();
    parameters->insert(QStringLiteral("code"), code);
    // The same call as in requestChange: here the body holds "code" in place of the new address
    // and locale, and the expected result word is "changed" instead of "code_sent".
    const DataReply reply = co_await Restore::post(RestoreCall::changeEmail, std::move(*parameters));
    co_return Restore::result(QStringLiteral("changed"), reply);
}
