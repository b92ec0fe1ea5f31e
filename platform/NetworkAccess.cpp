#include "NetworkAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

namespace platform {

QNetworkAccessManager* makeNetworkAccess(QObject* parent)
{
    auto* manager = new QNetworkAccessManager(parent);
    // Deleted there and then, so its thread has ended before anything else of the quit runs.
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, manager, [manager] { delete manager; });
    return manager;
}

} // namespace platform
