#include "EventQueueFile.h"

#include "AnalyticsLog.h"
#include "PrivateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace analytics {

namespace {
constexpr char kHeader[] = R"({"format":"orvel-analytics-queue","version":1})";

// Writes the line and its end in one call where the system allows.
bool writeLine(int fd, const QByteArray& line)
{
    static const char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(line.constData()), size_t(line.size())}, {const_cast<char*>(&newline), 1}};
    int first = 0;
    while (first < 2) {
        const ssize_t written = ::writev(fd, parts + first, 2 - first);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size_t left = size_t(written);
        while (first < 2 && left >= parts[first].iov_len)
            left -= parts[first++].iov_len;
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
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
    // One write per event: a crash leaves either the whole line or a torn last line.
    if (writeLine(m_fd, event))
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
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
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
