#pragma once

#include <QString>

#include <functional>

namespace analytics {

// Hides the address of a personal server in reports. The app installs its own test at start-up
// (whether an address is one of the account's personal servers); until then no address counts.
class AnalyticsServer {
public:
    using PersonalTest = std::function<bool(const QString& address)>;

    // Reported in place of a personal server's address.
    static QString personal();

    static PersonalTest isPersonal();
    // An empty function restores the initial test, which answers false.
    static void setIsPersonal(PersonalTest test);

    // Runs the installed test once.
    static bool isPersonalAddress(const QString& address);
    // The server rule: personal() for a personal server's address, else the address unchanged.
    static QString reported(const QString& address);

    // Replaces every personal server's address in a free text (such as an error description)
    // with personal(): `knownPersonal` wherever it occurs, and every host or address token the
    // installed test answers true for, also when written with a port ("10.0.0.1:51820", "[::1]:443").
    static QString maskPersonalAddresses(const QString& text, const QString& knownPersonal);
};

} // namespace analytics
