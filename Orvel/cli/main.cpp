// orvel connect | disconnect | status | connect-to LOCATION | locations [SEARCH]
//
// Asks the running app to act and prints its one-line answer. Exit codes: 0 done (status: connected),
// 1 the app could not do it, 2 wrong usage, 3 the app is not running, 4 status: not connected.
#include "cli/TerminalText.h"
#include "intents/IntentBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
enum ExitCode { done = 0, refused = 1, usage = 2, notRunning = 3, notConnected = 4 };

void printLine(FILE* stream, const QString& text)
{
    std::fprintf(stream, "%s\n", TerminalText::printable(text).toLocal8Bit().constData());
}

void printColumns(const QString& first, const QString& second)
{
    std::fprintf(stdout, "%s\t%s\n", TerminalText::printable(first).toLocal8Bit().constData(),
                 TerminalText::printable(second).toLocal8Bit().constData());
}

const QString kConnectionName = QStringLiteral("orvel-cli");

int printUsage()
{
    printLine(stderr, QStringLiteral("usage: orvel connect | disconnect | status | connect-to LOCATION | locations [SEARCH]"));
    return usage;
}

int printAnswer(const char* method, const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString error = reply.errorName();
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            printLine(stderr, QStringLiteral("Orvel is not running."));
            return notRunning;
        }
        printLine(stderr, reply.errorMessage().isEmpty() ? error : reply.errorMessage());
        return refused;
    }
    const QVariantList values = reply.arguments();

    if (method == IntentBus::locationsMethod) {
        const QDBusArgument list = values.value(0).value<QDBusArgument>();
        if (list.currentSignature() != QLatin1String("a(ss)")) {
            printLine(stderr, QStringLiteral("Orvel gave an answer this tool does not understand."));
            return refused;
        }
        list.beginArray();
        while (!list.atEnd()) {
            QString id;
            QString name;
            list.beginStructure();
            list >> id >> name;
            list.endStructure();
            printColumns(id, name);
        }
        list.endArray();
        return done;
    }
    if (method == IntentBus::statusMethod) {
        if (values.size() != 2) {
            printLine(stderr, QStringLiteral("Orvel gave an answer this tool does not understand."));
            return refused;
        }
        printLine(stdout, values.at(1).toString());
        return values.at(0).toBool() ? done : notConnected;
    }
    printLine(stdout, values.value(0).toString());
    return done;
}

int callApp(const char* method, const QVariantList& parameters)
{
    // A connection of our own, closed before the application object goes, so nothing of the bus
    // outlives it at exit.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    if (!bus.isConnected()) {
        printLine(stderr, QStringLiteral("Orvel is not running (no session bus)."));
        return notRunning;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(IntentBus::serviceName),
                                                       QString::fromLatin1(IntentBus::objectPath),
                                                       QString::fromLatin1(IntentBus::interfaceName),
                                                       QString::fromLatin1(method));
    // The app is started by the user, never by the bus on our behalf.
    call.setAutoStartService(false);
    call.setArguments(parameters);
    return printAnswer(method, bus.call(call, QDBus::Block, IntentBus::callTimeoutMs));
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString verb = arguments.value(0);

    // A location may come unquoted: "orvel connect-to Germany, Berlin".
    const QString rest = arguments.mid(1).join(QLatin1Char(' '));
    const char* method = nullptr;
    if (arguments.size() == 1 && verb == QLatin1String("connect"))
        method = IntentBus::connectMethod;
    else if (arguments.size() == 1 && verb == QLatin1String("disconnect"))
        method = IntentBus::disconnectMethod;
    else if (arguments.size() == 1 && verb == QLatin1String("status"))
        method = IntentBus::statusMethod;
    else if (verb == QLatin1String("connect-to") && !rest.trimmed().isEmpty())
        method = IntentBus::connectToLocationMethod;
    else if (verb == QLatin1String("locations"))
        method = IntentBus::locationsMethod;
    else
        return printUsage();
    QVariantList parameters;
    if (method == IntentBus::connectToLocationMethod || method == IntentBus::locationsMethod)
        parameters.append(rest);

    const int result = callApp(method, parameters);
    QDBusConnection::disconnectFromBus(kConnectionName);
    // Qt's bus thread may still be reading a bus signal while exit tears down the type registry it
    // needs, which prints stray warnings after our one line. Nothing is left to clean up, so leave
    // without running the exit handlers.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
