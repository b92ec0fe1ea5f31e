#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace analytics {

// The client's queue on disk, so that no event is lost to a failed upload, a quit or a crash.
//
// A journal of lines: a header line, then one compact JSON event per line. Each queued event is
// appended with a single write, so a crash of the process keeps it; after an upload the file is
// replaced atomically by the events still queued. The file and its folder are private to the user.
class EventQueueFile {
public:
    struct Decoded {
        QList<QByteArray> events;
        // The last line was cut short (a crash in the middle of an append) and was dropped.
        bool droppedTornLine = false;
    };

    explicit EventQueueFile(QString path);
    ~EventQueueFile();
    EventQueueFile(const EventQueueFile&) = delete;
    EventQueueFile& operator=(const EventQueueFile&) = delete;

    // Reads what an earlier run left and rewrites the file with it, ready for appending.
    // A corrupt file is discarded with a log line.
    QList<QByteArray> open();
    // Appends one event; false when it could not be written, and from then on until a rewrite
    // succeeds (the caller keeps the event in memory and rewrites the whole queue).
    bool append(const QByteArray& event);
    // Replaces the file with exactly these events and opens it for appending.
    bool rewrite(const QList<QByteArray>& events);

    // Parses a queue file; no value (and the reason) for a file that is not a queue file or has a
    // malformed line. Every event is re-encoded, so only well-formed JSON leaves the decoder.
    static std::optional<Decoded> decode(const QByteArray& contents, QString* error = nullptr);
    static QByteArray encode(const QList<QByteArray>& events);

private:
    void closeAppend();

    const QString m_path;
    int m_fd = -1;
    bool m_needsRewrite = true;
};

} // namespace analytics
