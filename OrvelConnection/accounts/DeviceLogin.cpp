/*
 * Keeps the state that makes a sign-in a device login and carries it through the sign-in. While an
 * exchange name is set and no record is stored, decorate() marks the outgoing parameters; adopt()
 * then stores the returned password, user name and device record, after which current() finds the
 * record and decorate() stops marking. notice() watches replies for the revoked code and passes it
 * on as a notification. The exchange values live in memory behind one mutex, the record in the
 * standard defaults.
 */
#include "accounts/DeviceLogin.h"

#include "api/APIRefusal.h"
#include "settings/EnvironmentController.h"
#include "settings/KeyChainController.h"

#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QMutex>
#include <QTextBoundaryFinder>

namespace {

constexpr int kDeviceNameLength = 40;

// The mutex guards both values; the accessors below lock it and hand out copies, so no reference
// to them leaves the lock.
struct Exchange {
    QMutex mutex;
    std::optional<QString> name;
    QString platform = QStringLiteral("tvos");
};

// Built at the first call, which C++ makes thread-safe, so it does not depend on the order in
// which globals are set up.
Exchange& exchange()
{
    static Exchange instance;
    return instance;
}

// The first `count` characters as the user sees them, never half a character.
QString leadingCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Holds the last boundary found, in UTF-16 units. A text shorter than count runs out of
    // boundaries and is returned whole; an "e" followed by a combining accent counts as one
    // character but moves this by two.
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

const QString DeviceLogin::revokedCode = QStringLiteral("70");
const QString DeviceLogin::notOnTVCode = QStringLiteral("71");
const QString DeviceLogin::noSuchTVCode = QStringLiteral("72");
const QString DeviceLogin::revoked = QStringLiteral("deviceLoginRevoked");
const QString DeviceLogin::messageKey = QStringLiteral("message");
const QString DeviceLogin::defaultsKey = QStringLiteral("deviceLogin");

std::optional<QString> DeviceLogin::exchangeName()
{
    QMutexLocker lock(&exchange().mutex);
    return exchange().name;
}

void DeviceLogin::setExchangeName(const std::optional<QString>& name)
{
    QMutexLocker lock(&exchange().mutex);
    exchange().name = name;
}

QString DeviceLogin::exchangePlatform()
{
    QMutexLocker lock(&exchange().mutex);
    return exchange().platform;
}

void DeviceLogin::setExchangePlatform(const QString& platform)
{
    QMutexLocker lock(&exchange().mutex);
    exchange().platform = platform;
}

platform::UserDefaults& DeviceLogin::defaults()
{
    return platform::UserDefaults::standard();
}

std::optional<DeviceLoginInfo> DeviceLogin::current()
{
    const std::optional<QByteArray> data = defaults().data(defaultsKey);
    if (!data)
        return std::nullopt;
    // The stored record reads leniently: only data that is not a JSON object is no record.
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("id"));
    DeviceLoginInfo info;
    // The id may be stored as a string or a whole number: 42 becomes "42", while 42.5 fails the
    // comparison and leaves the id at its default.
    if (id.isString())
        info.id = id.toString();
    else if (id.isDouble() && id.toDouble() == double(id.toInteger()))
        info.id = QString::number(id.toInteger());
    info.name = object.value(QStringLiteral("name")).toString();
    info.account = object.value(QStringLiteral("account")).toString();
    return info;
}

bool DeviceLogin::isDeviceLogin()
{
    return current().has_value();
}

std::optional<QString> DeviceLogin::accountName()
{
    const std::optional<DeviceLoginInfo> info = current();
    if (info && !info->account.isEmpty())
        return info->account;
    return EnvironmentController::username();
}

void DeviceLogin::record(const std::optional<DeviceLoginInfo>& info)
{
    if (info)
        defaults().set(defaultsKey, json::encode(*info));
    else
        defaults().remove(defaultsKey);
}

void DeviceLogin::decorate(QJsonObject& parameters)
{
    const std::optional<QString> name = exchangeName();
    // An install that already holds a device record signs in without these keys, even with an
    // exchange name set.
    if (!name || isDeviceLogin())
        return;
    parameters.insert(QStringLiteral("device_login"), QStringLiteral("1"));
    parameters.insert(QStringLiteral("device_platform"), exchangePlatform());
    // Trimmed before cutting, so leading spaces do not use up the 40 characters. A name of nothing
    // but spaces still marks the sign-in as a device login, just without "device_name".
    const QString trimmed = name->trimmed();
    if (!trimmed.isEmpty())
        parameters.insert(QStringLiteral("device_name"), leadingCharacters(trimmed, kDeviceNameLength));
}

void DeviceLogin::notice(const QJsonObject& reply)
{
    const std::optional<APIRefusal> refusal = APIRefusal::from(reply);
    if (!refusal || refusal->code != revokedCode || !EnvironmentController::hasUsername())
        return;
    QVariantMap userInfo;
    if (!refusal->description.isEmpty())
        userInfo.insert(messageKey, refusal->description);
    // Posted later on the main thread, whichever thread handled the reply; the lambda holds its
    // own copy of the map.
    platform::asyncOnMainThread([userInfo] { platform::NotificationCenter::defaultCenter().post(revoked, userInfo); });
}

bool DeviceLogin::adopt(const LoginResponse& reply, const std::optional<QString>& replacing)
{
    // Everything the takeover needs is checked before the first write, so an incomplete reply
    // changes nothing.
    if (!reply.device || !reply.username || reply.username->isEmpty() || !reply.password || reply.password->isEmpty())
        return false;
    const std::optional<DeviceLoginInfo> held = current();
    // A pending exchange counts just while no record is held. With a record for id "42", a reply
    // for "43" is refused even though a name is set.
    const bool ownExchange = exchangeName().has_value() && !held;
    const bool sameDevice = held && held->id == reply.device->id;
    if (!ownExchange && !sameDevice)
        return false;
    // The password goes first because this step reports failure: when it fails, the user name and
    // the record are still the old ones.
    if (!KeyChainController::setPassword(*reply.password, *reply.username))
        return false;
    // The old account's password goes once the new one is stored. With equal names the entry is
    // the one just written, and removing it would lose the new password.
    if (replacing && *replacing != *reply.username)
        KeyChainController::backend.remove(KeyChainController::keyChainPasswordDescription(*replacing));
    EnvironmentController::setUsername(*reply.username);
    record(reply.device);
    return true;
}
