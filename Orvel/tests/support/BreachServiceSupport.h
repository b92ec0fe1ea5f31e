#pragma once

#include "support/ServiceFixture.h"

#include <QJsonObject>

// Gives a fixture account of the service stand-in a breach scanner that starts from this report;
// extra holds the scanner's other settings ("after_check", "wait_until").
inline void serveBreachScanner(testbed::ServiceFixture& service, const QString& username, const QJsonObject& report,
                               const QJsonObject& extra = {})
{
    QJsonObject account = testbed::ServiceFixture::fixtureAccount(username);
    QJsonObject scanner = extra;
    scanner.insert(QStringLiteral("report"), report);
    account.insert(QStringLiteral("breach_scanner"), scanner);
    service.putAccount(account);
}
