#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace testbed {

namespace {
const char* const kVariables[6] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                   "XDG_RUNTIME_DIR", "XDG_STATE_HOME"};
const char* const kFolders[6] = {"", ".config", ".local/share", ".cache", nullptr, ".local/state"};
}

TestHome::TestHome()
{
    for (int i = 0; i < 6; ++i) {
        const QString folder = kFolders[i] ? m_dir.path() + QLatin1Char('/') + QLatin1String(kFolders[i]) : runtimeDir();
        QDir().mkpath(folder);
        m_variables[i].emplace(kVariables[i], QFile::encodeName(folder));
    }
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace testbed
