/*
 * Writes developer lines to standard output behind a logging category, lets an environment
 * variable silence them, and escapes received text for use in them.
 */
#include "core/Diagnostics.h"

#include <QLoggingCategory>
#include <QMutex>

#include <cstdio>

Q_LOGGING_CATEGORY(lcDiagnostics, "orvel.diagnostics")

void debugLine(const QString& text)
{
    if (!lcDiagnostics().isDebugEnabled())
        return;
    static QMutex mutex;
    // Built before the lock is taken, so the mutex covers just the write and the flush, which
    // keeps lines from several threads whole.
    const QByteArray line = QByteArrayLiteral("DEBUG: ") + text.toUtf8() + '\n';
    QMutexLocker lock(&mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void applyDebugSwitch()
{
    // Unset, empty and exactly "0" count as off; "00" or "false" leaves the output on.
    const QByteArray wanted = qgetenv("ORVEL_DEBUG");
    if (wanted.isEmpty() || wanted == "0")
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

QString quotedForDiagnostics(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}
