#pragma once

#include "Appcast.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class UserDefaults;
}

// The app's updater. It reads the update feed chosen by DirectFeeds, offers a newer release, and
// installs it only after the download's Ed25519 signature checked out (UpdateSignature).
//
// Use from the shell:
//   DirectUpdater::shared().start();                 // once at start-up: feed choice, quiet check
//   connect(&updater, &DirectUpdater::updateAvailable, …) // show the prompt (UpdatePromptDialog)
//   updater.checkForUpdates();                       // the menu's check; the prompt shows the outcome
//   CheckForUpdatesCommand::makeAction(updater, menu) // the menu entry, enabled by canCheckForUpdates
// The prompt's buttons call acceptUpdate(), installUpdate() and dismiss().
//
// Lives on the GUI thread.
class DirectUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    enum class State {
        idle,
        checking,
        upToDate,       // after a check the user asked for
        available,      // offeredUpdate() is newer than the running version
        downloading,
        readyToInstall, // downloaded and verified
        installed,      // the app file was replaced; takes effect at the next start
        checkFailed,    // a check the user asked for found no feed or could not read it; failure() says why
        failed,         // a download or an install failed; failure() says why
    };
    Q_ENUM(State)

    // How an offered update is installed: in place of the running AppImage, or by hand from the
    // download page when the app was installed another way.
    enum class InstallMode { replaceAppFile, openDownloadPage };

    static constexpr qint64 maxDownloadBytes = qint64(1) << 30;

    explicit DirectUpdater(platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~DirectUpdater() override;

    // The process's updater, over the standard defaults.
    static DirectUpdater& shared();

    // Once per process (later calls do nothing): refreshes the feed choice, then checks quietly.
    void start();
    // The user's check: reports the menu item, refreshes the feed choice, then checks.
    void checkForUpdates();
    bool canCheckForUpdates() const { return m_started && !isBusy(); }

    // The feed to read: the chosen one, else the first built-in feed; none when there is neither.
    std::optional<QString> feedURLString() const;

    // Reads the feed and offers the newest release above the running version. A quiet check
    // (not user-initiated) changes the state only when it finds an update.
    QCoro::Task<> check(bool userInitiated);
    // For an offered update: downloads and verifies it (replaceAppFile), or opens the download
    // page (openDownloadPage): the feed's when it is on the maker's site (DownloadPages), else the
    // site's own.
    QCoro::Task<> acceptUpdate();
    // Puts a verified download in place of the app file.
    void installUpdate();
    // Closes the prompt: back to idle, a download dropped.
    void dismiss();

    State state() const { return m_state; }
    const std::optional<AppcastItem>& offeredUpdate() const { return m_offer; }
    InstallMode installMode() const;
    QUrl downloadPage() const { return m_downloadPage; }
    QString failure() const { return m_failure; }

    // Opens web pages; the desktop's browser unless a test replaces it.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void stateChanged(DirectUpdater::State state);
    // A newer release is offered: the shell shows the prompt.
    void updateAvailable(const AppcastItem& item);
    void downloadProgress(qint64 received, qint64 total);

private:
    bool isBusy() const { return m_state == State::checking || m_state == State::downloading; }
    void setState(State state);
    void fail(const QString& reason, State state = State::failed);
    QCoro::Task<> downloadAndVerify(AppcastItem item);

    platform::UserDefaults& m_defaults;
    bool m_started = false;
    State m_state = State::idle;
    std::optional<AppcastItem> m_offer;
    QUrl m_downloadPage;
    QString m_failure;
    std::unique_ptr<QTemporaryDir> m_downloadDir;
    QString m_downloadPath;
    quint64 m_downloadGeneration = 0; // a download whose prompt was dismissed is dropped
    std::function<bool(const QUrl&)> m_openUrl;
};
