#pragma once

#include <QStringList>
#include <QtGlobal>

// Every message logged while it lives; each goes on to the handler before it too.
class LogCapture {
public:
    LogCapture() { s_lines.clear(); s_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    static QStringList lines() { return s_lines; }
    // Qt's complaints about a painter misused ("QPainter::begin: ...", "... Painter not active").
    static QStringList painterFaults() { return s_lines.filter(QStringLiteral("Painter")); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        s_lines << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
