// orvel-testbed-service: the service's API on 127.0.0.1 for tests and the demo.
//
//   --port-file PATH        write the chosen port there once the server listens
//   --fixtures DIR          fixture folder (accounts.json, server lists, ...); default: the source tree's
//   --geolocation-key KEY   the access key geolocation requests must carry
//                           (default: ORVEL_GEOLOCATION_ACCESS_KEY of the environment, else the build's)
//   --servers N             serve N servers made at start in both server lists, instead of the fixtures'
//   --demo                  print the demo account's credentials for a person to sign in with,
//                           give every listed server a loopback connect IP, so it can be connected to,
//                           and give accounts their fixture's "in_demo" fields (the demo account owns
//                           a personal server)
//   --update-feed DIR       with --demo: serve an update feed over https on 127.0.0.1 (its certificate
//                           made at start as DIR/cert.pem, for ORVEL_TESTBED_CA), offering this build's
//                           version, and name it in the network preferences
//
// Control endpoints for tests live under /__testbed/ (see testbed/support/ServiceFixture.h).

#include "Service.h"
#include "UpdateFeed.h"
#include "endpoints/Endpoints.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portFile(QStringLiteral("port-file"), QStringLiteral("Where to write the port."),
                                      QStringLiteral("path"));
    const QCommandLineOption fixtures(QStringLiteral("fixtures"), QStringLiteral("Fixture folder."),
                                      QStringLiteral("dir"), QStringLiteral(ORVEL_SERVICE_FIXTURE_DIR));
    const QCommandLineOption geolocationKey(QStringLiteral("geolocation-key"),
                                            QStringLiteral("Access key of geolocation requests."), QStringLiteral("key"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Print the demo account; list servers reachable here."));
    const QCommandLineOption servers(QStringLiteral("servers"), QStringLiteral("Serve this many servers made at start."),
                                     QStringLiteral("count"));
    const QCommandLineOption updateFeed(QStringLiteral("update-feed"), QStringLiteral("Serve the demo's update feed."),
                                        QStringLiteral("dir"));
    parser.addOptions({portFile, fixtures, geolocationKey, demo, servers, updateFeed});
    parser.process(app);

    testbed::service::Options options;
    options.fixtureDir = parser.value(fixtures);
    options.demo = parser.isSet(demo);
    options.generatedServers = parser.value(servers).toInt();
    if (parser.isSet(geolocationKey))
        options.geolocationKey = parser.value(geolocationKey);
    else if (qEnvironmentVariableIsSet("ORVEL_GEOLOCATION_ACCESS_KEY"))
        options.geolocationKey = qEnvironmentVariable("ORVEL_GEOLOCATION_ACCESS_KEY");
    else
        options.geolocationKey = QStringLiteral(ORVEL_GEOLOCATION_ACCESS_KEY);

    std::unique_ptr<testbed::service::UpdateFeed> feed;
    if (options.demo && parser.isSet(updateFeed)) {
        feed = std::make_unique<testbed::service::UpdateFeed>(parser.value(updateFeed), QStringLiteral(ORVEL_APP_VERSION));
        if (!feed->isRunning()) {
            std::fprintf(stderr, "orvel-testbed-service: no update feed: %s\n", qPrintable(feed->error()));
            return 1;
        }
        options.updateFeedUrl = feed->url();
    }

    testbed::service::Service service(options);
    testbed::service::registerAll(service);
    const int port = service.bind();
    if (port <= 0) {
        std::fprintf(stderr, "orvel-testbed-service: cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (options.demo) {
        if (const testbed::service::Account* account = service.accounts().demo()) {
            std::printf("Demo account: %s\nPassword:     %s\n", qPrintable(account->username()),
                        qPrintable(account->password()));
        }
        std::printf("Service on http://127.0.0.1:%d\n", port);
        if (feed)
            std::printf("Update feed on %s\n", qPrintable(feed->url()));
        std::fflush(stdout);
    }
    if (parser.isSet(portFile)) {
        QSaveFile file(parser.value(portFile));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(port)) < 0 || !file.commit()) {
            std::fprintf(stderr, "orvel-testbed-service: cannot write the port file\n");
            return 1;
        }
    }
    service.run();
    return 0;
}
