#include "DesktopSettings.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcDesktop, "orvel.design.desktop")

namespace design {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");
// Long enough for a live portal, short enough that a stuck one does not freeze start-up.
constexpr int kCallTimeoutMs = 500;

// The portal's older Read wraps the value in one more variant; peel every layer.
QVariant unwrap(QVariant value)
{
    for (int depth = 0; depth < 4; ++depth) {
        if (value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = value.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType)
                break;
            value = arg.asVariant();
        } else {
            break;
        }
    }
    return value;
}

bool isSocket(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

QString DesktopSettings::sessionBusAddress()
{
    const QString fromEnvironment = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment.startsWith(QLatin1String("autolaunch:")) ? QString() : fromEnvironment;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = QDir(runtime).filePath(QStringLiteral("bus"));
    return isSocket(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

DesktopSettings& DesktopSettings::shared()
{
    static DesktopSettings* instance = new DesktopSettings(sessionBusAddress(), QCoreApplication::instance());
    return *instance;
}

DesktopSettings::DesktopSettings(const QString& busAddress, QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (busAddress.isEmpty())
        return;
    if (busAddress == qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")) {
        // The process's own session connection, which the app opens anyway: no second handshake
        // with the bus before the first frame.
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
    } else {
        static QAtomicInt counter;
        m_connectionName = QStringLiteral("orvel-desktop-settings-%1").arg(counter.fetchAndAddRelaxed(1));
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, m_connectionName));
    }
    if (!m_bus->isConnected()) {
        qCInfo(lcDesktop, "No session bus at %s: desktop settings unavailable", qPrintable(busAddress));
        return;
    }
    // Follow changes even if the portal starts later; the match follows the name's owner.
    m_bus->connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                   SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner << kService;
    const QDBusMessage owned = m_bus->call(hasOwner, QDBus::Block, kCallTimeoutMs);
    if (owned.type() != QDBusMessage::ReplyMessage || owned.arguments().value(0).toBool() != true)
        return;
    if (const auto scheme = read(kAppearance, kColorScheme)) {
        m_portal = true;
        applyColorScheme(*scheme);
    }
    if (const auto animations = read(kGnomeInterface, kEnableAnimations)) {
        m_portal = true;
        applyAnimations(*animations);
    }
}

DesktopSettings::~DesktopSettings()
{
    if (m_bus) {
        m_bus->disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                          SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        m_bus.reset();
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

std::optional<QVariant> DesktopSettings::read(const QString& nameSpace, const QString& key) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

void DesktopSettings::applyColorScheme(const QVariant& value)
{
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // 1: prefer dark, 2: prefer light, 0 (or anything else): no preference.
    if (ok && scheme == 1)
        m_prefersDark = true;
    else if (ok && scheme == 2)
        m_prefersDark = false;
    else
        m_prefersDark.reset();
}

void DesktopSettings::applyAnimations(const QVariant& value)
{
    if (value.userType() == QMetaType::Bool)
        m_desktopReducesMotion = !value.toBool();
}

bool DesktopSettings::reduceMotion() const
{
    return m_reduceMotionOverride.value_or(m_desktopReducesMotion);
}

void DesktopSettings::setReduceMotionState(bool before)
{
    if (reduceMotion() != before)
        Q_EMIT reduceMotionChanged(reduceMotion());
}

void DesktopSettings::setReduceMotionOverride(std::optional<bool> on)
{
    const bool before = reduceMotion();
    m_reduceMotionOverride = on;
    setReduceMotionState(before);
}

void DesktopSettings::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    m_portal = true;
    if (nameSpace == kAppearance && key == kColorScheme) {
        applyColorScheme(unwrap(value.variant()));
        Q_EMIT colorSchemeChanged();
    } else if (nameSpace == kGnomeInterface && key == kEnableAnimations) {
        const bool before = reduceMotion();
        applyAnimations(unwrap(value.variant()));
        setReduceMotionState(before);
    }
}

bool DesktopSettings::eventFilter(QObject* watched, QEvent* event)
{
    // The palette is the fallback source of the scheme, so a new one is an appearance change.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        Q_EMIT colorSchemeChanged();
    return QObject::eventFilter(watched, event);
}

} // namespace design
