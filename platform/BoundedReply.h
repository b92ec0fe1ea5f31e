#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

// What reading one HTTP reply gave.
struct ReadReply {
    enum class Failure {
        none,
        transfer,    // no response, or the transfer broke off (a dropped connection, a time-out, TLS)
        tooLarge,    // more bytes came, or would have come unpacked, than the reading allows
        undecodable, // an encoding asked for but not sent right, or one never asked for
        sink,        // the reading's sink could not take the body
    };

    std::optional<int> status; // when an HTTP response arrived
    QByteArray body;           // decoded, and only of a reply read whole without a sink
    Failure failure = Failure::none;
    int networkError = 0;      // QNetworkReply::NetworkError of a failed reply
    QString errorText;         // the reason, for diagnostics
    QUrl url;                  // where the reply came from in the end (after redirects)

    bool failed() const { return failure != Failure::none; }
};

// How one reply is read.
struct ReplyReading {
    // Above any answer the service, the message feed or an upload's endpoint sends.
    static constexpr qint64 defaultLimit = 3 * 1024 * 1024;

    qint64 limit = defaultLimit;
    // Takes the unpacked body piece by piece in place of keeping it; false when it cannot.
    std::function<bool(const QByteArray&)> sink;
    // The bytes received on the wire and the length announced (-1 when none).
    std::function<void(qint64, qint64)> progress;
};

// Every reply from outside is read through here, so none is read without bound: the bytes are
// counted as they arrive and the reply is aborted as soon as they pass the limit, and again as they
// unpack. The network thread reads ahead only a little, so a fast peer (loopback, plain http)
// cannot pile up the rest of an endless body in memory meanwhile. Qt's own unpacking has no bound
// and cuts a bomb off without an error, so the reader asks for gzip and deflate itself and unpacks
// them here (a sink's piece by piece, a kept body once it has come, a large one on a pool thread);
// a body that does not unpack whole, or comes in another encoding, is a failure.
class BoundedReply {
public:
    BoundedReply() = delete;

    static constexpr qint64 defaultLimit = ReplyReading::defaultLimit;
    using Reading = ReplyReading;

    using Done = std::function<void(const ReadReply&)>;

    // Sends the request with the verb (and the body, for any verb but GET) through network, then
    // reads its reply; done runs once, on network's thread, when it has ended, and the reply is
    // deleted after. The reply is handed back to be aborted (done then reports the abort); one
    // destroyed unfinished, with its manager, runs nothing.
    static QNetworkReply* send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
                               const QByteArray& body, Reading reading, Done done);
    // The same for a coroutine. A reply destroyed unfinished ends the wait with WaitCancelled.
    static QCoro::Task<ReadReply> send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                                       QByteArray body, Reading reading = {});
};

} // namespace platform
