#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// This application as a login item of the user: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<desktop file id>.desktop, ~/.config/autostart without the
// variable) whose Exec line starts this very program. The file is the truth: it is read each time
// the status is asked for, so an entry removed or switched off by hand shows as not registered.
class LoginItem {
public:
    enum class Status { enabled, notRegistered };

    // The item of the application with that desktop file id, started by program.
    LoginItem(QString desktopFileId, QString program = runningProgram());

    // Enabled when the entry is there and neither hidden nor switched off in it.
    Status status() const;
    // Writes the entry (atomically, 0600). False with the reason when it cannot be written.
    bool registerItem(QString* error = nullptr) const;
    // Removes the entry; an absent entry is not an error. False with the reason otherwise.
    bool unregisterItem(QString* error = nullptr) const;

    QString entryPath() const;
    // The entry's text; empty when the program cannot be named in an Exec line.
    QByteArray entryContents() const;

    // The folder of the user's autostart entries.
    static QString autostartFolder();
    // What starts this Orvel: the AppImage it runs from ($APPIMAGE, when that is an existing
    // absolute path), else the running executable.
    static QString runningProgram();
    // The program as one Exec argument: always double-quoted, with '"', '`', '$' and '\' escaped
    // inside the quotes, '%' doubled, and then written as a desktop entry string value (so each
    // backslash is doubled again and line breaks become escapes). Empty for a path with other
    // control characters, which an entry cannot carry.
    static QString execArgument(const QString& program);

private:
    QString m_desktopFileId;
    QString m_program;
};

} // namespace platform
