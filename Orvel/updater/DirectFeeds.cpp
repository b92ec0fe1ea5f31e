/*
 * Finds out which address the update feed can be read from and remembers it. refreshChosenFeed()
 * fetches a list of addresses, stores it, takes the candidates from the store and probes them in
 * order; the first that answers is saved for chosenFeed() to read back. Addresses from the
 * environment, the build, the code and the store all pass acceptedFeed() before they are used. A
 * gate shared by the whole process lets one refresh run at a time.
 */
#include "DirectFeeds.h"

#include "api/APIManager.h"
#include "api/SecureTransport.h"

#include "platform/SignalAwaiter.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <qcoro/qcoronetworkreply.h>

#ifndef ORVEL_UPDATE_FEED_URL
#define ORVEL_UPDATE_FEED_URL ""
#endif

namespace {

const QString kBuiltInFeed = QStringLiteral("https://download.orvel.app/app/mac/appcast.xml");

// Lets a refresh that starts while another runs wait for that one to finish.
class RefreshGate : public QObject {
    Q_OBJECT
public:
    // A plain flag without a lock: it keeps refreshes apart on one thread, across their
    // suspensions, and not between threads.
    bool running = false;
Q_SIGNALS:
    void finished();
};

RefreshGate& gate()
{
    static RefreshGate instance;
    return instance;
}

// Narrower than QString::trimmed(): a leading line break stays in place and then fails the prefix
// test in acceptedFeed().
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QUrl> DirectFeeds::acceptedFeed(const QString& text)
{
    const QString trimmed = trimmedSpacesAndTabs(text);
    // QUrl lower-cases the scheme, so the exact spelling is checked on the text itself.
    if (!trimmed.startsWith(QLatin1String("https:")))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')))
        return std::nullopt;
    return url;
}

QList<QUrl> DirectFeeds::builtInFeeds()
{
    QList<QUrl> feeds;
    // A value set in the environment replaces the one given at build time; the built-in address
    // follows either as the second choice.
    QString own = qEnvironmentVariable("ORVEL_UPDATE_FEED_URL");
    if (own.isEmpty())
        own = QStringLiteral(ORVEL_UPDATE_FEED_URL);
    for (const QString& text : {own, kBuiltInFeed}) {
        if (const std::optional<QUrl> url = acceptedFeed(text))
            feeds.append(*url);
    }
    return feeds;
}

QList<QUrl> DirectFeeds::candidateFeeds(platform::UserDefaults& defaults)
{
    QList<QUrl> accepted;
    for (const QVariant& entry : defaults.array(listKey).value_or(QVariantList())) {
        if (entry.typeId() != QMetaType::QString)
            continue;
        if (const std::optional<QUrl> url = acceptedFeed(entry.toString()))
            accepted.append(*url);
        // Only accepted addresses count towards the limit, so unusable entries do not take the
        // place of good ones further down.
        if (accepted.size() == maxCandidates)
            break;
    }
    // The built-in feeds step in only when no stored entry is usable; the two sources are never
    // mixed.
    return accepted.isEmpty() ? builtInFeeds() : accepted;
}

std::optional<QUrl> DirectFeeds::chosenFeed(platform::UserDefaults& defaults)
{
    const std::optional<QString> stored = defaults.string(chosenKey);
    return stored ? acceptedFeed(*stored) : std::nullopt;
}

QNetworkRequest DirectFeeds::feedRequest(const QUrl& url, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(url);
    // An answer from the cache would say nothing about whether the feed can be reached now.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(timeout.count()));
    const QString testbed = qEnvironmentVariable("ORVEL_TESTBED_CA");
    if (!testbed.isEmpty() && QHostAddress(url.host()).isLoopback()) {
        QSslConfiguration trusted = request.sslConfiguration();
        trusted.addCaCertificates(QSslCertificate::fromPath(testbed, QSsl::Pem));
        request.setSslConfiguration(trusted);
    }
    return request;
}

// The address is taken by value because the coroutine still needs it after suspending, when a
// caller's reference might be gone.
QCoro::Task<bool> DirectFeeds::probe(QUrl url)
{
    co_await SecureTransport::readyFor(url);
    const QNetworkRequest request = feedRequest(url, probeTimeout);
    // The reply may be deleted while the coroutine is suspended; the guarded pointer then turns
    // null, which counts as no answer.
    QPointer<QNetworkReply> reply = APIManager::session()->head(request);
    co_await reply.get();
    if (!reply)
        co_return false;
    // Redirects may have been followed, so the final address is checked for https again. Success
    // means exactly 200: a 204 is no error to Qt but does not count here.
    const bool answered = reply->error() == QNetworkReply::NoError
        && reply->url().scheme() == QLatin1String("https")
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    co_return answered;
}

// The defaults are held by reference across every suspension and must outlive the task.
QCoro::Task<> DirectFeeds::refreshChosenFeed(platform::UserDefaults& defaults)
{
    RefreshGate& refresh = gate();
    // Nothing suspends between this test and setting the flag, so two calls on one thread cannot
    // both get through. A call that waited returns without probing and relies on the result of the
    // other.
    if (refresh.running) {
        platform::SignalAwaiter finished(&refresh, &RefreshGate::finished);
        co_await finished;
        co_return;
    }
    refresh.running = true;

    // Tasks are held in named variables: temporaries inside a co_await expression are not safe with GCC 12.
    QCoro::Task<std::optional<QStringList>> fetching = APIManager::fetchNetworkPrefsStrings(networkPrefsKey);
    // When the fetch gives nothing, the list stored earlier remains. Storing has to come before
    // candidateFeeds(), which reads the list from the defaults.
    if (const std::optional<QStringList> list = co_await std::move(fetching))
        defaults.set(listKey, QVariant(*list).toList());

    const QList<QUrl> candidates = candidateFeeds(defaults);
    std::optional<QUrl> chosen;
    // Candidates are probed one after another, so the list's order decides, not the speed of the
    // answers.
    for (const QUrl& candidate : candidates) {
        QCoro::Task<bool> probing = probe(candidate);
        if (co_await std::move(probing)) {
            chosen = candidate;
            break;
        }
    }
    // With no candidate answering, the previous choice stays: the feeds may only be out of reach
    // for now. Its text is checked again wherever it is read, and downloads are verified anyway.
    if (chosen)
        defaults.set(chosenKey, chosen->toString(QUrl::FullyEncoded));

    // Cleared before the signal, so that a waiter woken by it finds the gate open if it starts
    // another refresh.
    refresh.running = false;
    Q_EMIT refresh.finished();
}

#include "DirectFeeds.moc"
