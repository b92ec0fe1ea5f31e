/*
 * Turns the breach scanner's operations into signed API requests, and the replies into either a
 * report or an error. Each request first reads the stored user name and keychain password and ends
 * as notSignedIn when either is missing. list, check, settings and ack run through send(); the
 * three address operations run through sendEmailCall(), which also reads a code and a retry time
 * out of a refusal. In both paths a successful call other than list whose reply holds no readable
 * report is followed by one list request, so the caller still gets a full report. No state is kept
 * between calls.
 */
#include "BreachScannerService.h"

#include "api/APIManager.h"
#include "api/APIRequest.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/Keychain.h"

namespace {

const QString kEmails = QStringLiteral("emails");

struct Credentials {
    QString username;
    QString password;
};

// The stored user name and its keychain password; none when either is missing.
std::optional<Credentials> storedCredentials()
{
    const std::optional<QString> username = EnvironmentController::username();
    if (!username)
        return std::nullopt;
    // The password is looked up by user name, so the name has to be known first.
    std::optional<QString> password = KeyChainController::passwordText(*username);
    if (!password)
        return std::nullopt;
    return Credentials {*username, std::move(*password)};
}

// The same read on the keychain's side: the scanner's store loads while the first window is built.
QCoro::Task<std::optional<Credentials>> askedCredentials()
{
    return platform::Keychain::askFor<std::optional<Credentials>>(storedCredentials);
}

// Takes the credentials by reference, so they must outlive the wait for the reply; both callers
// hold them in their own coroutine frame while they await this task. Inserting replaces a
// parameter of the same name.
QCoro::Task<APIManager::BreachScannerReply> signedCall(BreachScannerCall call, QJsonObject parameters,
                                                       const Credentials& credentials)
{
    parameters.insert(QStringLiteral("username"), credentials.username);
    parameters.insert(QStringLiteral("password"), credentials.password);
    co_return co_await APIManager::breachScanner(call, std::move(parameters));
}

// None when the reply has no body or the body does not parse as a report. The callers treat both
// cases alike.
std::optional<BreachReport> reportOf(const APIManager::BreachScannerReply& reply)
{
    return reply.body ? BreachReport::fromJson(*reply.body) : std::nullopt;
}

// Shared by list, check, the address calls and the follow-up list; ack() adds the same pair
// itself.
QJsonObject listParameters()
{
    return QJsonObject {{kEmails, 1}};
}

// Both ends count: 204 is a success even though it brings no body, while 304 is not.
bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The wait a 429 names in {"can_check_at": timestamp}, when it does.
std::optional<QDateTime> waitUntil(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    const auto parsed = json::parse(*body);
    if (!parsed || !parsed.value().isObject())
        return std::nullopt;
    // A missing or non-string value gives no time. The refusal is still reported as tooSoon, and
    // the store then picks a wait of its own.
    const QJsonValue value = parsed.value().toObject().value(QStringLiteral("can_check_at"));
    return value.isString() ? BreachReport::parseDate(value.toString()) : std::nullopt;
}

// Builds the refusal of an address call from the body where it can, and from the status where it
// cannot.
BreachScannerError refusalOf(int status, const std::optional<QByteArray>& body)
{
    std::optional<QString> code;
    std::optional<QDateTime> retryAt;
    if (body) {
        // {"code": String?, "retry_at": String?}; a wrong type makes the body unreadable.
        const auto parsed = json::parse(*body);
        if (parsed && parsed.value().isObject()) {
            const QJsonObject object = parsed.value().toObject();
            const QJsonValue codeValue = object.value(QStringLiteral("code"));
            const QJsonValue retryValue = object.value(QStringLiteral("retry_at"));
            // A missing key and a null are both accepted as "not given". If one of the two values
            // has another type, neither is used: a valid code beside a numeric retry_at is dropped
            // along with it.
            const auto fits = [](const QJsonValue& v) { return v.isUndefined() || v.isNull() || v.isString(); };
            if (fits(codeValue) && fits(retryValue)) {
                if (codeValue.isString())
                    code = codeValue.toString();
                if (retryValue.isString())
                    retryAt = BreachReport::parseDate(retryValue.toString());
            }
        }
    }
    // Without a code from the body the status picks one: 404 gives "off", 409 gives "unknown", 503
    // gives "unavailable". A retry time that was read is kept beside such a code.
    if (!code)
        code = status == 404 ? QStringLiteral("off") : status < 500 ? QStringLiteral("unknown") : QStringLiteral("unavailable");
    return BreachScannerError::refused(*code, retryAt);
}

} // namespace

// The path for everything but the address calls. Refusals other than 429 all become the unknown
// kind, and their body is not read.
QCoro::Task<BreachScannerResult> VPNAPIBreachService::send(BreachScannerCall call, QJsonObject parameters)
{
    QCoro::Task<std::optional<Credentials>> asked = askedCredentials();
    const std::optional<Credentials> credentials = co_await asked;
    if (!credentials)
        co_return BreachScannerError::of(BreachScannerError::Kind::notSignedIn);
    const APIManager::BreachScannerReply reply = co_await signedCall(call, std::move(parameters), *credentials);
    // A reply without a status means no HTTP answer came back, so this has to be tested before the
    // status is used.
    if (!reply.status)
        co_return BreachScannerError::of(BreachScannerError::Kind::noConnection);
    // Must come before the general success test, which would turn a 429 into unknown.
    // BreachScannerStore::checkNow() relies on tooSoon to remember the wait.
    if (*reply.status == 429)
        co_return BreachScannerError::tooSoon(waitUntil(reply.body));
    if (!isSuccess(*reply.status))
        co_return BreachScannerError::of(BreachScannerError::Kind::unknown);
    if (auto report = reportOf(reply))
        co_return std::move(*report);
    // Ends the fallback below: a list reply that cannot be read is an error. Without this test
    // send() would keep calling itself for as long as the service gave such replies.
    if (call == BreachScannerCall::list)
        co_return BreachScannerError::of(BreachScannerError::Kind::unknown);
    // The service said yes without a readable report: fetch the report it now holds.
    co_return co_await send(BreachScannerCall::list, listParameters());
}

// Differs from send() in its failures: every non-success status, 429 included, goes through
// refusalOf(), so the caller learns the code and the retry time.
QCoro::Task<BreachScannerResult> VPNAPIBreachService::sendEmailCall(BreachScannerCall call, QString email)
{
    QCoro::Task<std::optional<Credentials>> asked = askedCredentials();
    const std::optional<Credentials> credentials = co_await asked;
    if (!credentials)
        co_return BreachScannerError::of(BreachScannerError::Kind::notSignedIn);
    QJsonObject parameters = listParameters();
    parameters.insert(QStringLiteral("email"), email);
    const APIManager::BreachScannerReply reply = co_await signedCall(call, std::move(parameters), *credentials);
    if (!reply.status)
        co_return BreachScannerError::of(BreachScannerError::Kind::noConnection);
    if (!isSuccess(*reply.status))
        co_return refusalOf(*reply.status, reply.body);
    if (auto report = reportOf(reply))
        co_return std::move(*report);
    co_return co_await send(BreachScannerCall::list, listParameters());
}

// Not a coroutine itself: it hands on the task of send(), which takes its arguments by value and
// so owns them while it runs. The other public operations work the same way.
QCoro::Task<BreachScannerResult> VPNAPIBreachService::list()
{
    return send(BreachScannerCall::list, listParameters());
}

QCoro::Task<BreachScannerResult> VPNAPIBreachService::check()
{
    return send(BreachScannerCall::check, listParameters());
}

// An absent value is left out of the request, which is different from sending false:
// settings(true, nullopt) sends enabled as true and does not mention email_alerts.
QCoro::Task<BreachScannerResult> VPNAPIBreachService::settings(std::optional<bool> enabled, std::optional<bool> emailAlerts)
{
    QJsonObject parameters;
    if (enabled)
        parameters.insert(QStringLiteral("enabled"), *enabled);
    if (emailAlerts)
        parameters.insert(QStringLiteral("email_alerts"), *emailAlerts);
    return send(BreachScannerCall::settings, parameters);
}

// The request carries either one breach's name or "all", never both. The reviewed flag travels as
// the value of "ack", so false takes a review back.
QCoro::Task<BreachScannerResult> VPNAPIBreachService::ack(bool reviewed, std::optional<QString> name, std::optional<QString> email)
{
    QJsonObject parameters {{QStringLiteral("ack"), reviewed}, {kEmails, 1}};
    if (name)
        parameters.insert(QStringLiteral("name"), *name);
    else
        parameters.insert(QStringLiteral("all"), true);
    if (email)
        parameters.insert(QStringLiteral("email"), *email);
    return send(BreachScannerCall::ack, parameters);
}

QCoro::Task<BreachScannerResult> VPNAPIBreachService::addEmail(QString email)
{
    return sendEmailCall(BreachScannerCall::addEmail, std::move(email));
}

QCoro::Task<BreachScannerResult> VPNAPIBreachService::removeEmail(QString email)
{
    return sendEmailCall(BreachScannerCall::removeEmail, std::move(email));
}

QCoro::Task<BreachScannerResult> VPNAPIBreachService::resendEmail(QString email)
{
    return sendEmailCall(BreachScannerCall::resendEmail, std::move(email));
}
