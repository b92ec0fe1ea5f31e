#pragma once

#include <QMetaType>

// The connection as the application shows it.
enum class ConnectionState { disconnected, connecting, connected };

Q_DECLARE_METATYPE(ConnectionState)
