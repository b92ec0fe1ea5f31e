/*
 * Takes an update from reading the feed to replacing the app file, as one state machine. check()
 * leaves an offer in m_offer, acceptUpdate() turns it into a verified file at m_downloadPath or
 * opens a web page, and installUpdate() uses that file up. Each step tests m_state first and
 * reports through setState() or fail(). A coroutine may outlive the updater or a dismissal, so one
 * that still needs members after a co_await first looks at a QPointer, and the download also
 * compares m_downloadGeneration.
 */
#include "DirectUpdater.h"

#include "DirectFeeds.h"
#include "DownloadPages.h"
#include "UpdateInstaller.h"
#include "UpdateSignature.h"
#include "ui/LinkOpener.h"

#include "AppAnalytics.h"
#include "AnalyticsManager.h"
#include "api/APIManager.h"
#include "api/MainBundle.h"
#include "api/SecureTransport.h"
#include "settings/EnvironmentController.h"

#include "platform/BoundedReply.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>

namespace {

// Limits the time without progress, not the whole transfer, so a slow download that keeps moving
// is not cut off.
constexpr std::chrono::milliseconds kTransferTimeout {30000};

struct Fetched {
    QByteArray body; // when no sink was given
    QString error;   // empty on success
};

// GETs an https address: at most maxBytes, into sink when one is given. Redirects may not leave
// https, and only a final 200 counts.
QCoro::Task<Fetched> fetch(QUrl url, qint64 maxBytes, QFile* sink, std::function<void(qint64, qint64)> progress)
{
    Fetched result;
    if (url.scheme() != QLatin1String("https")) {
        result.error = QStringLiteral("the address is not https");
        co_return result;
    }
    co_await SecureTransport::readyFor(url);
    const QNetworkRequest request = DirectFeeds::feedRequest(url, kTransferTimeout);
    platform::BoundedReply::Reading reading {maxBytes, {}, std::move(progress)};
    // A short write, as on a full disk, makes the sink return false, which comes back below as
    // Failure::sink.
    if (sink)
        reading.sink = [sink](const QByteArray& chunk) { return sink->write(chunk) == chunk.size(); };
    QCoro::Task<platform::ReadReply> sending =
        platform::BoundedReply::send(*APIManager::session(), request, "GET", {}, std::move(reading));
    platform::ReadReply reply = co_await std::move(sending);
    using Failure = platform::ReadReply::Failure;
    // The specific failures come before the general failed(), which would otherwise hide their
    // wording. The final address is tested before the status, so a 200 reached over another scheme
    // is still an error. An error left empty is what callers take as success.
    if (reply.failure == Failure::tooLarge)
        result.error = QStringLiteral("it is larger than expected");
    else if (reply.failure == Failure::sink)
        result.error = QStringLiteral("it could not be saved");
    else if (reply.failed())
        result.error = reply.errorText;
    else if (reply.url.scheme() != QLatin1String("https"))
        result.error = QStringLiteral("it was redirected away from https");
    else if (reply.status != 200)
        result.error = QStringLiteral("the server answered %1").arg(reply.status.value_or(0));
    else
        result.body = std::move(reply.body);
    co_return result;
}

// Empty when the bundle has no version. It then parses to a null QVersionNumber, which
// downloadAndVerify() refuses to update from.
QString runningVersionText()
{
    return MainBundle::info().shortVersion.value_or(QString());
}

} // namespace

DirectUpdater::DirectUpdater(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_openUrl(&ui::LinkOpener::open)
{
}

DirectUpdater::~DirectUpdater() = default;

DirectUpdater& DirectUpdater::shared()
{
    // Created at the first call and owned by the application object, so that call has to come
    // after QCoreApplication exists; before that, instance() is null and the updater gets no
    // parent.
    static DirectUpdater* updater = new DirectUpdater(EnvironmentController::standardDefaults(),
                                                      QCoreApplication::instance());
    return *updater;
}

void DirectUpdater::start()
{
    if (m_started)
        return;
    // Set before the signal, because canCheckForUpdates() is false until m_started is true.
    m_started = true;
    Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
    // The pointer is a parameter, not a capture: the lambda object is gone at the end of this
    // statement, while parameters are kept in the coroutine's frame across its suspensions.
    [](QPointer<DirectUpdater> self) -> QCoro::Task<> {
        QCoro::Task<> refreshing = DirectFeeds::refreshChosenFeed(self->m_defaults);
        co_await std::move(refreshing);
        if (!self)
            co_return;
        QCoro::Task<> checking = self->check(false);
        co_await std::move(checking);
    }(this);
}

void DirectUpdater::checkForUpdates()
{
    analytics::AppAnalytics::shared()->menuItemPressed(analytics::MenuItem::checkUpdates, analytics::MenuOrigin::menu);
    [](QPointer<DirectUpdater> self) -> QCoro::Task<> {
        QCoro::Task<> refreshing = DirectFeeds::refreshChosenFeed(self->m_defaults);
        co_await std::move(refreshing);
        // Before start() has run, the feed choice is refreshed but no check follows.
        if (!self || !self->m_started)
            co_return;
        QCoro::Task<> checking = self->check(true);
        co_await std::move(checking);
    }(this);
}

std::optional<QString> DirectUpdater::feedURLString() const
{
    // The stored choice is read again at every call, so a check made after a refresh uses the feed
    // that refresh stored. The text is fully encoded because check() parses it back into a QUrl.
    if (const std::optional<QUrl> chosen = DirectFeeds::chosenFeed(m_defaults))
        return chosen->toString(QUrl::FullyEncoded);
    const QList<QUrl> builtIn = DirectFeeds::builtInFeeds();
    if (builtIn.isEmpty())
        return std::nullopt;
    return builtIn.first().toString(QUrl::FullyEncoded);
}

DirectUpdater::InstallMode DirectUpdater::installMode() const
{
    return UpdateInstaller::replaceableAppFile() ? InstallMode::replaceAppFile : InstallMode::openDownloadPage;
}

void DirectUpdater::setState(State state)
{
    // Taken before m_state changes, so that the second signal goes out only on a real change: idle
    // to checking emits it, available to readyToInstall does not.
    const bool couldCheck = canCheckForUpdates();
    m_state = state;
    Q_EMIT stateChanged(state);
    if (couldCheck != canCheckForUpdates())
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

void DirectUpdater::fail(const QString& reason, State state)
{
    // Stored before the state changes, because listeners of stateChanged read failure() while the
    // signal is being delivered.
    m_failure = reason;
    setState(state);
}

QCoro::Task<> DirectUpdater::check(bool userInitiated)
{
    // Keeps a second check from overlapping a running check or download, both of which write
    // m_state.
    if (isBusy())
        co_return;
    const std::optional<QString> feed = feedURLString();
    if (!feed) {
        if (userInitiated)
            fail(tr("No update feed is available."), State::checkFailed);
        co_return;
    }
    // Kept because the next line overwrites it and a quiet check that fails has to put it back.
    const State before = m_state;
    setState(State::checking);
    QPointer<DirectUpdater> self(this);
    // Tasks are held in named variables: temporaries inside a co_await expression are not safe with GCC 12.
    QCoro::Task<Fetched> fetching = fetch(QUrl(*feed), Appcast::maxFeedBytes, nullptr, {});
    const Fetched fetched = co_await std::move(fetching);
    if (!self)
        co_return;

    QString error = fetched.error;
    std::optional<Appcast> appcast;
    if (error.isEmpty())
        appcast = Appcast::parse(fetched.body, &error);
    // A quiet failure restores the earlier state, so an offer that was available stays available.
    // The outcomes of older attempts (failed, checkFailed, upToDate) become idle instead of being
    // announced again.
    if (!appcast) {
        if (userInitiated)
            fail(tr("The update feed could not be read: %1.").arg(error), State::checkFailed);
        else
            setState(before == State::failed || before == State::checkFailed || before == State::upToDate ? State::idle : before);
        co_return;
    }

    const QVersionNumber running = QVersionNumber::fromString(runningVersionText());
    const std::optional<AppcastItem> newest = appcast->newestAbove(running);
    if (!newest) {
        setState(userInitiated ? State::upToDate : State::idle);
        co_return;
    }
    // All offer data is in place before setState(), whose listeners read it. Dropping the old
    // folder deletes any earlier download, so it cannot be installed under the new offer's
    // version.
    m_offer = newest;
    m_downloadPage = DownloadPages::toOpen(appcast->downloadPage(*newest));
    m_failure.clear();
    m_downloadDir.reset();
    m_downloadPath.clear();
    setState(State::available);
    analytics::AppAnalytics::shared()->updatePromptShown(runningVersionText(), newest->displayVersion);
    Q_EMIT updateAvailable(*newest);
}

QCoro::Task<> DirectUpdater::acceptUpdate()
{
    if (m_state != State::available || !m_offer)
        co_return;
    if (installMode() == InstallMode::openDownloadPage) {
        if (m_downloadPage.isEmpty() || !m_openUrl(m_downloadPage)) {
            fail(tr("The download page could not be opened."));
            co_return;
        }
        setState(State::idle);
        co_return;
    }
    // The item is passed by value, so dismiss() can reset m_offer during the download without
    // touching the copy in use.
    QCoro::Task<> downloading = downloadAndVerify(*m_offer);
    co_await std::move(downloading);
}

QCoro::Task<> DirectUpdater::downloadAndVerify(AppcastItem item)
{
    // Refused before anything is fetched when the outcome is already known.
    const std::optional<QByteArray> key = UpdateSignature::publicKey();
    const UpdateSignature::Release release {item.version, item.edSignature, item.releaseSignature};
    const QVersionNumber running = QVersionNumber::fromString(runningVersionText());
    std::optional<UpdateSignature::Verdict> known = UpdateSignature::refusalBeforeDownload(release, key);
    // An unknown running version counts as not newer, since nothing can be compared with it. An
    // equal version is refused too: running 2.3.0 does not accept 2.3.0.
    if (!known && (running.isNull() || release.version <= running))
        known = UpdateSignature::Verdict::notNewer;
    if (known) {
        fail(UpdateSignature::refusal(*known));
        co_return;
    }

    // Owned locally until the file is verified, so every early return below removes the folder
    // with whatever was downloaded.
    auto folder = std::make_unique<QTemporaryDir>(); // private to this user (0700)
    if (!folder->isValid()) {
        fail(tr("The update could not be downloaded: no private folder for it."));
        co_return;
    }
    const QString path = folder->filePath(QStringLiteral("update"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(tr("The update could not be downloaded: %1.").arg(file.errorString()));
        co_return;
    }
    setState(State::downloading);
    // Tells this download from later ones. If it gets 1, dismiss() makes the counter 2 and a new
    // download gets 3; when the first resumes, the state is downloading again, but 1 differs from
    // 3 and it stops.
    const quint64 generation = ++m_downloadGeneration;
    QPointer<DirectUpdater> self(this);
    // A declared length is also the cap, so a longer body fails during the transfer. A negative
    // length means none is known, and the cap is then 1 << 30, or 1,073,741,824 bytes.
    const qint64 limit = item.length >= 0 ? item.length : maxDownloadBytes;
    std::function<void(qint64, qint64)> progress = [self](qint64 received, qint64 total) {
        if (self)
            Q_EMIT self->downloadProgress(received, total);
    };
    QCoro::Task<Fetched> fetching = fetch(item.downloadUrl, limit, &file, std::move(progress));
    const Fetched fetched = co_await std::move(fetching);
    // Closing flushes buffered bytes, which the size test and the verification by path both depend
    // on.
    file.close();
    if (!self)
        co_return;
    if (m_state != State::downloading || generation != m_downloadGeneration) // dismissed meanwhile
        co_return;
    if (!fetched.error.isEmpty()) {
        fail(tr("The update could not be downloaded: %1.").arg(fetched.error));
        co_return;
    }
    // Catches the short case, which the cap cannot: 4,200 bytes of a declared 5,000 end here.
    if (item.length >= 0 && file.size() != item.length) {
        fail(tr("The update could not be downloaded: it is incomplete."));
        co_return;
    }
    const UpdateSignature::Verdict verdict = UpdateSignature::verifyRelease(path, release, key);
    if (verdict != UpdateSignature::Verdict::valid) {
        fail(UpdateSignature::refusal(verdict));
        co_return;
    }
    // Moving the folder into the member keeps the file on disk until installUpdate() or dismiss().
    // The state changes last, as it lets installUpdate() use the path.
    m_downloadDir = std::move(folder);
    m_downloadPath = path;
    setState(State::readyToInstall);
}

void DirectUpdater::installUpdate()
{
    if (m_state != State::readyToInstall)
        return;
    // Asked again because the file or its folder may have changed since the offer was accepted.
    const std::optional<QString> target = UpdateInstaller::replaceableAppFile();
    if (!target) {
        fail(tr("The application file can no longer be replaced."));
        return;
    }
    const std::optional<QString> error = UpdateInstaller::replace(*target, m_downloadPath);
    // The download is dropped whether or not the replacement worked, so another attempt has to
    // start from a new check.
    m_downloadDir.reset();
    m_downloadPath.clear();
    if (error) {
        fail(*error);
        return;
    }
    setState(State::installed);
}

void DirectUpdater::dismiss()
{
    // A running check cannot be dismissed; it sets the state itself when it ends.
    if (m_state == State::checking)
        return;
    // Makes a download still in flight return without touching the state once it resumes.
    ++m_downloadGeneration;
    m_downloadDir.reset();
    m_downloadPath.clear();
    m_offer.reset();
    m_failure.clear();
    setState(State::idle);
}
