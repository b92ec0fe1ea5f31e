#include "SocketTempDir.h"

#include "platform/ProviderSocket.h"

#include <QDir>
#include <QFile>

namespace testbed {

namespace {
const QString kTemplate = QStringLiteral("/orvel-XXXXXX");
constexpr qsizetype kRoomForNames = 64;
}

SocketTempDir::SocketTempDir()
    : QTemporaryDir(base() + kTemplate)
{
}

QString SocketTempDir::base()
{
    const QString temp = QDir::tempPath();
    const qsizetype length = QFile::encodeName(temp).size() + kTemplate.size() + kRoomForNames;
    return length <= platform::ProviderSocket::maxPathLength ? temp : QStringLiteral("/tmp");
}

} // namespace testbed
