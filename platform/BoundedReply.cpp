#include "BoundedReply.h"

#include "CompletionWaker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>

#include <coroutine>
#include <memory>

#include <zlib.h>

namespace platform {

namespace {

// How far the network thread reads ahead of the reader; the rest waits in the socket.
constexpr qint64 kReadAhead = 256 * 1024;
// What one pass of inflate writes before the total is checked against the limit.
constexpr int kUnpackStep = 64 * 1024;
// A body of more bytes than this is put together on a pool thread, unpacked or joined from its
// pieces: inflating or growing one buffer of many megabytes stalls the reading thread for tens of
// milliseconds at a time.
constexpr qint64 kCompletesAsideFrom = 1024 * 1024;

// Error codes QNetworkReply derives from an HTTP status: the reply itself arrived whole.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    if (error == QNetworkReply::ContentReSendError)
        return false;
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError
        || (code >= 401 && code <= 499);
}

// Unpacks a gzip or zlib-wrapped deflate body as it comes, never past a limit.
class Unpacker {
public:
    enum class Step { ok, tooLarge, broken };

    Unpacker() = default;
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;
    ~Unpacker()
    {
        if (m_started)
            inflateEnd(&m_stream);
    }

    bool start()
    {
        // 15 window bits, plus 32: either wrapper, told apart by its header.
        m_started = inflateInit2(&m_stream, 15 + 32) == Z_OK;
        return m_started;
    }

    // Appends what chunk unpacks to out while the total stays within limit.
    Step feed(const QByteArray& chunk, qint64 limit, QByteArray& out)
    {
        if (chunk.isEmpty())
            return Step::ok;
        if (m_ended)
            return Step::broken; // bytes after the end of the stream
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
        m_stream.avail_in = uInt(chunk.size());
        char buffer[kUnpackStep];
        while (m_stream.avail_in > 0 && !m_ended) {
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = uInt(sizeof buffer);
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                return Step::broken;
            const qint64 produced = qint64(sizeof buffer) - m_stream.avail_out;
            m_total += produced;
            if (m_total > limit)
                return Step::tooLarge;
            out.append(buffer, produced);
            m_ended = rc == Z_STREAM_END;
            if (produced == 0 && rc == Z_OK && m_stream.avail_in > 0)
                return Step::broken; // no progress with input left
        }
        return m_ended && m_stream.avail_in > 0 ? Step::broken : Step::ok;
    }

    bool ended() const { return m_ended; }

private:
    z_stream m_stream {};
    bool m_started = false;
    bool m_ended = false;
    qint64 m_total = 0;
};

struct Reader : std::enable_shared_from_this<Reader> {
    QNetworkReply* reply = nullptr;
    BoundedReply::Reading reading;
    BoundedReply::Done done;
    enum class Encoding { unknown, identity, packed } encoding = Encoding::unknown;
    Unpacker unpacker;
    qint64 received = 0;
    qint64 kept = 0;
    QList<QByteArray> pieces;
    ReadReply::Failure cutOff = ReadReply::Failure::none;
    QString reason;
    bool ended = false;

    void cut(ReadReply::Failure failure, const QString& why)
    {
        if (cutOff != ReadReply::Failure::none || ended)
            return;
        cutOff = failure;
        reason = why;
        reply->abort();
    }

    void cutTooLarge() { cut(ReadReply::Failure::tooLarge, QStringLiteral("the reply is larger than %1 bytes").arg(reading.limit)); }

    void checkLength()
    {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > reading.limit)
            cutTooLarge();
    }

    bool chooseEncoding()
    {
        const QByteArray name = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (name.isEmpty() || name == "identity") {
            encoding = Encoding::identity;
        } else if ((name == "gzip" || name == "x-gzip" || name == "deflate") && unpacker.start()) {
            encoding = Encoding::packed;
        } else {
            cut(ReadReply::Failure::undecodable, QStringLiteral("the reply comes in an encoding not asked for"));
            return false;
        }
        return true;
    }

    // Passes what was unpacked on; false once the reading stopped.
    bool keep(const QByteArray& unpacked)
    {
        kept += unpacked.size();
        if (kept > reading.limit) {
            cutTooLarge();
            return false;
        }
        if (unpacked.isEmpty())
            return true;
        if (!reading.sink) {
            pieces.append(unpacked);
        } else if (!reading.sink(unpacked)) {
            cut(ReadReply::Failure::sink, QStringLiteral("the reply could not be kept"));
            return false;
        }
        return true;
    }

    void take()
    {
        if (cutOff != ReadReply::Failure::none || ended)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        received += chunk.size();
        if (received > reading.limit) {
            cutTooLarge();
            return;
        }
        if (encoding == Encoding::unknown && !chooseEncoding())
            return;
        if (encoding == Encoding::identity) {
            keep(chunk);
            return;
        }
        // Kept packed, and unpacked whole once it has all come (bounded by the limit both ways).
        if (!reading.sink) {
            pieces.append(chunk);
            return;
        }
        QByteArray unpacked;
        switch (unpacker.feed(chunk, reading.limit, unpacked)) {
        case Unpacker::Step::ok:
            keep(unpacked);
            break;
        case Unpacker::Step::tooLarge:
            cutTooLarge();
            break;
        case Unpacker::Step::broken:
            cut(ReadReply::Failure::undecodable, QStringLiteral("the reply's body does not unpack"));
            break;
        }
    }

    void finish()
    {
        if (ended)
            return;
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool arrived = status.isValid() && (error == QNetworkReply::NoError || isHttpStatusError(error));
        if (arrived)
            take();
        ended = true;

        ReadReply result;
        if (status.isValid())
            result.status = status.toInt();
        result.url = reply->url();
        if (cutOff != ReadReply::Failure::none) {
            result.failure = cutOff;
            result.networkError = int(QNetworkReply::OperationCanceledError);
            result.errorText = reason;
        } else if (!arrived) {
            result.failure = ReadReply::Failure::transfer;
            result.networkError = int(error);
            result.errorText = reply->errorString();
        } else if (!reading.sink) {
            completeBody(std::move(result));
            return;
        } else if (encoding == Encoding::packed && !unpacker.ended()) {
            result.failure = ReadReply::Failure::undecodable;
            result.errorText = QStringLiteral("the reply's body ends before it unpacks whole");
        }
        deliver(result);
    }

    // The body read without a sink, from its pieces: joined, or unpacked whole within the limit.
    static void completed(ReadReply& result, QList<QByteArray> parts, bool packed, qint64 limit)
    {
        if (!packed) {
            if (parts.size() == 1) {
                result.body = parts.takeFirst();
                return;
            }
            qsizetype size = 0;
            for (const QByteArray& part : std::as_const(parts))
                size += part.size();
            result.body.reserve(size);
            for (const QByteArray& part : std::as_const(parts))
                result.body.append(part);
            return;
        }
        Unpacker unpacker;
        Unpacker::Step step = unpacker.start() ? Unpacker::Step::ok : Unpacker::Step::broken;
        for (qsizetype i = 0; i < parts.size() && step == Unpacker::Step::ok; ++i)
            step = unpacker.feed(std::exchange(parts[i], {}), limit, result.body);
        if (step == Unpacker::Step::ok && unpacker.ended())
            return;
        result.body.clear();
        result.failure = step == Unpacker::Step::tooLarge ? ReadReply::Failure::tooLarge : ReadReply::Failure::undecodable;
        result.networkError = int(QNetworkReply::OperationCanceledError);
        result.errorText = step == Unpacker::Step::tooLarge ? QStringLiteral("the reply is larger than %1 bytes").arg(limit)
                           : step == Unpacker::Step::broken ? QStringLiteral("the reply's body does not unpack")
                                                            : QStringLiteral("the reply's body ends before it unpacks whole");
    }

    // A small body is put together here; a large one on a pool thread, the result handed over on the
    // reply's thread. A reply destroyed meanwhile (with its manager) runs nothing, as an unfinished one.
    void completeBody(ReadReply result)
    {
        const bool packed = encoding == Encoding::packed;
        if (received < kCompletesAsideFrom) {
            completed(result, std::exchange(pieces, {}), packed, reading.limit);
            deliver(result);
            return;
        }
        std::shared_ptr<QObject> home = std::make_shared<QObject>();
        QPointer<QNetworkReply> guard(reply);
        std::shared_ptr<Reader> self = shared_from_this();
        QThreadPool::globalInstance()->start(
            [parts = std::exchange(pieces, {}), packed, limit = reading.limit, result = std::move(result),
             home = std::move(home), guard, self = std::move(self)]() mutable {
                completed(result, std::exchange(parts, {}), packed, limit);
                QObject* context = home.get();
                QMetaObject::invokeMethod(context, [home = std::move(home), guard, self = std::move(self),
                                                    result = std::move(result)] {
                    if (guard)
                        self->deliver(result);
                }, Qt::QueuedConnection);
            });
    }

    void deliver(const ReadReply& result)
    {
        reply->deleteLater();
        const BoundedReply::Done then = std::move(done);
        then(result);
    }
};

class ReplyAwaiter {
public:
    ReplyAwaiter(std::function<void(BoundedReply::Done)> start)
        : m_start(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto waker = std::make_shared<CompletionWaker>(handle, m_cancelled);
        m_start([waker, result = &m_result](const ReadReply& reply) {
            if (!waker->waiting())
                return;
            *result = reply;
            waker->wake();
        });
    }
    ReadReply await_resume()
    {
        if (m_cancelled)
            throw WaitCancelled {};
        return std::move(m_result);
    }

private:
    std::function<void(BoundedReply::Done)> m_start;
    ReadReply m_result;
    bool m_cancelled = false;
};

} // namespace

QNetworkReply* BoundedReply::send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                                  const QByteArray& body, Reading reading, Done done)
{
    // Asked for explicitly, so Qt leaves the body packed for the reader.
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    QNetworkReply* reply = verb == "GET"    ? network.get(request)
                           : verb == "POST" ? network.post(request, body)
                                            : network.sendCustomRequest(request, verb, body);
    // The network thread learns the bound only once the reply has started its operation: at once for
    // a GET, from the event loop for a request with a body, so it is set again right after that.
    reply->setReadBufferSize(kReadAhead);
    QMetaObject::invokeMethod(reply, [reply] { reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
    auto reader = std::make_shared<Reader>();
    reader->reply = reply;
    reader->reading = std::move(reading);
    reader->done = std::move(done);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reader] { reader->checkLength(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reader] { reader->take(); });
    if (reader->reading.progress)
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, reader->reading.progress);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reader] { reader->finish(); });
    return reply;
}

QCoro::Task<ReadReply> BoundedReply::send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                                          QByteArray body, Reading reading)
{
    // A named awaiter: GCC 12 destroys temporaries of a co_await expression twice.
    ReplyAwaiter awaiter([&network, request, verb, body, reading](Done done) {
        send(network, request, verb, body, reading, std::move(done));
    });
    co_return co_await awaiter;
}

} // namespace platform
