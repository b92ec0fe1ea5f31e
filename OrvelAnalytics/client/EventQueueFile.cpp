#include "EventQueueFile.h"

#include "AnalyticsLog.h"
#include "PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace analytics {

namespace {
constexpr char kHeader[] = R"({"format":"orvel-analytics-queue","version":1})";

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool isHeader(const QByteArray& line)
{
    const QJsonObject header = QJsonDocument::fromJson(line).object();
    return header.value(QLatin1String("format")).toString() == QLatin1String("orvel-analytics-queue")
        && header.value(QLatin1String("version")).toInt() == 1;
}
}

EventQueueFile::EventQueueFile(QString path)
    : m_path(std::move(path))
{
}

EventQueueFile::~EventQueueFile()
{
    closeAppend();
}

std::optional<EventQueueFile::Decoded> EventQueueFile::decode(const QByteArray& contents, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<Decoded> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Decoded decoded;
    if (contents.isEmpty())
        return decoded;

    qsizetype start = 0;
    int lineNumber = 0;
    while (start < contents.size()) {
        const qsizetype end = contents.indexOf('\n', start);
        if (end < 0) {
            // Only an append can leave a line without its end, and only as the last line.
            decoded.droppedTornLine = true;
            break;
        }
        const QByteArray line = contents.mid(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (!isHeader(line))
                return fail(QStringLiteral("not a queue file"));
            continue;
        }
        QJsonParseError parseError {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return fail(QStringLiteral("line %1 is not a JSON object").arg(lineNumber));
        const QJsonObject event = document.object();
        const QJsonValue type = event.value(QLatin1String("event_type"));
        if (!type.isString() || type.toString().isEmpty() || !event.value(QLatin1String("insert_id")).isString())
            return fail(QStringLiteral("line %1 is not an event").arg(lineNumber));
        decoded.events.append(QJsonDocument(event).toJson(QJsonDocument::Compact));
    }
    if (lineNumber == 0)
        return fail(QStringLiteral("no header"));
    return decoded;
}

QByteArray EventQueueFile::encode(const QList<QByteArray>& events)
{
    qsizetype size = sizeof kHeader;
    for (const QByteArray& event : events)
        size += event.size() + 1;
    QByteArray contents;
    contents.reserve(size);
    contents.append(kHeader).append('\n');
    for (const QByteArray& event : events)
        contents.append(event).append('\n');
    return contents;
}

QList<QByteArray> EventQueueFile::open()
{
    QList<QByteArray> events;
    QFile file(m_path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcAnalyticsClient) << "Could not read the analytics queue" << m_path << file.errorString();
        } else {
            QString error;
            const std::optional<Decoded> decoded = decode(file.readAll(), &error);
            if (!decoded) {
                qCWarning(lcAnalyticsClient) << "Discarding corrupt analytics queue" << m_path << ":" << error;
            } else {
                events = decoded->events;
                if (decoded->droppedTornLine)
                    qCWarning(lcAnalyticsClient) << "Dropped an unfinished line at the end of the analytics queue";
            }
        }
    }
    rewrite(events);
    return events;
}

bool EventQueueFile::append(const QByteArray& event)
{
    if (m_needsRewrite)
        return false;
    QByteArray line;
    line.reserve(event.size() + 1);
    line.append(event).append('\n');
    // One write per event: a crash leaves either the whole line or a torn last line.
    if (writeAll(m_fd, line.constData(), line.size()))
        return true;
    const int error = errno;
    qCWarning(lcAnalyticsClient) << "Could not append to the analytics queue" << m_path << qt_error_string(error);
    // A partial line may be on disk now: appending after it would spoil the next line too.
    closeAppend();
    m_needsRewrite = true;
    return false;
}

bool EventQueueFile::rewrite(const QList<QByteArray>& events)
{
    closeAppend();
    m_needsRewrite = true;
    if (!PrivateFile::write(m_path, encode(events)))
        return false;
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        qCWarning(lcAnalyticsClient) << "Could not open the analytics queue" << m_path << qt_error_string(error);
        return false;
    }
    m_needsRewrite = false;
    return true;
}

void EventQueueFile::closeAppend()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace analytics
