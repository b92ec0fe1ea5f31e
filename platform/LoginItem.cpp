#include "LoginItem.h"

#include "AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

namespace {

// The desktop's own switch in an entry: "Hidden=true" or "X-GNOME-Autostart-enabled=false"
// in the [Desktop Entry] group turn the entry off.
bool switchedOff(const QByteArray& contents)
{
    bool inEntry = false;
    for (QByteArray line : contents.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

LoginItem::LoginItem(QString desktopFileId, QString program)
    : m_desktopFileId(std::move(desktopFileId))
    , m_program(std::move(program))
{
}

QString LoginItem::autostartFolder()
{
    // XDG_CONFIG_HOME unset, empty or relative means the default, as the desktops read it.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart");
}

QString LoginItem::runningProgram()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (!appImage.isEmpty() && QDir::isAbsolutePath(appImage) && QFileInfo(appImage).isFile())
        return appImage;
    return QCoreApplication::applicationFilePath();
}

QString LoginItem::execArgument(const QString& program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        else if (c.unicode() < 0x20 && c != u'\n' && c != u'\t' && c != u'\r')
            return {};
        else if (c.unicode() == 0x7f)
            return {};
        quoted += c;
    }
    quoted += u'"';

    // The Exec value is itself a string value of the entry.
    QString value;
    for (const QChar c : quoted) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

QString LoginItem::entryPath() const
{
    return autostartFolder() + u'/' + m_desktopFileId + QStringLiteral(".desktop");
}

QByteArray LoginItem::entryContents() const
{
    const QString exec = execArgument(m_program);
    if (exec.isEmpty() || m_program.isEmpty())
        return {};
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Orvel\n"
                          "Icon=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(m_desktopFileId, exec)
        .toUtf8();
}

LoginItem::Status LoginItem::status() const
{
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    // An entry is a few lines; anything far larger is not one of ours to parse.
    const QByteArray contents = entry.read(64 * 1024);
    return switchedOff(contents) ? Status::notRegistered : Status::enabled;
}

bool LoginItem::registerItem(QString* error) const
{
    const QByteArray contents = entryContents();
    if (contents.isEmpty()) {
        if (error)
            *error = QStringLiteral("the program's path cannot be written into a desktop entry");
        return false;
    }
    return writeFileAtomically(entryPath(), contents, error);
}

bool LoginItem::unregisterItem(QString* error) const
{
    QFile entry(entryPath());
    // A link counts as an entry too: it is removed, never what it points at.
    if (!QFileInfo(entry).exists() && !QFileInfo(entry).isSymLink())
        return true;
    if (entry.remove())
        return true;
    if (error)
        *error = entry.errorString();
    return false;
}

} // namespace platform
