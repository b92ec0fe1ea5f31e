#pragma once

class QNetworkAccessManager;
class QObject;

namespace platform {

// A network access manager for parent that goes when the application's run ends (aboutToQuit),
// unless parent deletes it first: hold it in a QPointer. Its thread closes the connections it
// keeps as it goes, and a TLS socket that closes after the application object is gone warns.
QNetworkAccessManager* makeNetworkAccess(QObject* parent);

} // namespace platform
