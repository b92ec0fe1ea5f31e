#pragma once

#include <QUrl>

namespace platform {

// Whether the client may send to this address: https to any host, plain http only to a
// loopback host (the test peers); never an address without a host.
bool isSecureOrLoopbackUrl(const QUrl& url);

} // namespace platform
