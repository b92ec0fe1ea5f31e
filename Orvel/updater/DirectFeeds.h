#pragma once

#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace platform {
class UserDefaults;
}

// Which update feed the updater reads. The service suggests candidate feeds in its network
// preferences; the valid ones are probed in order and the first that answers is remembered.
// Only https addresses are ever accepted, wherever they come from: the service, the stored
// settings (which the user can edit) or the built-in list.
class DirectFeeds {
public:
    DirectFeeds() = delete;

    static inline const QString listKey = QStringLiteral("directFeedList");
    static inline const QString chosenKey = QStringLiteral("directFeedChosen");
    static inline const QString networkPrefsKey = QStringLiteral("mac_appcast");
    static constexpr int maxCandidates = 4;
    static constexpr std::chrono::milliseconds probeTimeout {8000};

    // The build's own feed (ORVEL_UPDATE_FEED_URL from the environment, else the build setting of
    // the same name), then the built-in feed on the download host; entries that are not an
    // acceptable feed address are skipped.
    static QList<QUrl> builtInFeeds();
    // The stored candidates that are acceptable, at most four, in list order; the built-in feeds
    // when none is.
    static QList<QUrl> candidateFeeds(platform::UserDefaults& defaults);
    // Fetches the candidates from the service (a failed fetch keeps the stored list), probes them
    // one after another and stores the first that answers 200. When none answers, the stored
    // choice stays as it is. One refresh runs at a time: a
    // call while another runs waits for that one and shares its result.
    static QCoro::Task<> refreshChosenFeed(platform::UserDefaults& defaults);

    // The stored choice, when it is still an acceptable address.
    static std::optional<QUrl> chosenFeed(platform::UserDefaults& defaults);
    // An entry of the candidate list as a feed: spaces and tabs at both ends trimmed, then an
    // absolute https address (scheme exactly "https") with a host and no user part.
    static std::optional<QUrl> acceptedFeed(const QString& text);

    // A request of the feed or a download: from the origin (no cache), never redirected from
    // https to http, given up after the timeout without progress. A loopback address may be the
    // testbed's feed, whose certificate ORVEL_TESTBED_CA names: it is trusted there and only there.
    // Made once TLS is set up (SecureTransport).
    static QNetworkRequest feedRequest(const QUrl& url, std::chrono::milliseconds timeout);

private:
    static QCoro::Task<bool> probe(QUrl url);
};
