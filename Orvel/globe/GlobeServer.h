#pragma once

#include <QString>

#include <optional>

// The few facts the globe reads of servers, rows and dedicated IPs. The caller fills them in from
// the catalogue's server descriptors, the application's server rows and the account's dedicated IPs;
// the globe reports choices back by address, which identifies a server.

// A catalogue server as the globe sees it.
struct GlobeServer {
    QString address; // host name
    QString country; // title: the country, or the country and the city joined by " - "
    QString flag;    // address of the flag picture; its last path component names the flag

    friend bool operator==(const GlobeServer&, const GlobeServer&) = default;
};

// A server row of the application: the server and whether the user favours it.
struct GlobeRow {
    GlobeServer server;
    bool isFavourite = false;

    friend bool operator==(const GlobeRow&, const GlobeRow&) = default;
};

// One dedicated IP or personal server of the account.
struct GlobeDedicated {
    GlobeServer descriptor; // address = the entry's host name, country = its title, flag = its flag address
    std::optional<double> latitude;
    std::optional<double> longitude;
    bool isPending = false;
};
