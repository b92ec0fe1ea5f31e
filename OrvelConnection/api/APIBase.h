#pragma once

#include <QUrl>

// The service's base address: https, host, no path. ORVEL_API_BASE_URL in the environment
// replaces it (the testbed and the demo use it): https for any host, plain http only for a
// loopback host. Any other value is refused and the built-in address used. Read at every request.
class APIBase {
public:
    APIBase() = delete;

    static QUrl url();
    static QUrl builtIn(); // "https://api.orvel.app"
    // Whether an address may serve as the base: https anywhere, http on loopback only, no user
    // information, query or fragment.
    static bool isAcceptable(const QUrl& url);
};

// The geolocation access key issued by the service: ORVEL_GEOLOCATION_ACCESS_KEY in the
// environment, else the build's setting of the same name. Never a literal in the sources.
class GeolocationAccessKey {
public:
    GeolocationAccessKey() = delete;
    static QString value();
};
