#pragma once

#include "messages/WhatsNewAnnouncement.h"
#include "ui/CornerInsets.h"
#include "ui/ModalSheet.h"

#include "messages/InAppMessage.h"

#include <Taxonomy.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class BreachScannerStore;
class InAppCelebrationView;
class InAppMessages;
class MacTheme;
class MainScreen;
class SystemExtensionActivator;

namespace platform {
class Clock;
}

namespace ui {
class AlertPresenter;
class LoginConfettiOverlay;
}

// The content of the main window: which page it shows. Signed out, the sign-in page (or the intro
// stories); signed in, the main screen with the server list, the IP test page, the menu panel and
// the quantum-safe page stacked over it as the user or a request opens them. The main screen is
// disabled while a page covers it, and hidden (so assistive technology no longer finds it) once
// the page in front is fully drawn. Over everything lie the extension-approval panel and the
// sign-in confetti. Pages never navigate by themselves: each gets the callbacks that set the
// flags here.
//
// A setting the disk would not take (the stores keep it and try again) is told once, as an alert.
//
// Requests from outside the window arrive as the WindowRouting notifications; the menu and
// quantum-safe ones first set WindowRouting's pending flags, so they reach their page whether the
// window existed or was opened by the request (whichever comes first, the notification or the
// window being shown, takes the flag). Requests while signed out are dropped.
class RootView final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // The layers of the window, back to front.
    enum class Layer { main, servers, testIP, menu, celebration, whatsNew, quantumSafe, login, stories, approval, confetti };
    Q_ENUM(Layer)

    // Pages other parts of the app build. A page left out is not offered: requests for it are
    // dropped, and signed out without stories the sign-in page shows (with no way back).
    struct Pages {
        std::function<QWidget*(Action onLoggedIn, Action onBack)> login;
        std::function<QWidget*(Action onLogin)> stories;
        std::function<QWidget*(Action onClose)> serverList;
        std::function<QWidget*(Action onClose)> menu;
        std::function<QWidget*(analytics::AnalyticsQuantumSafeSource source, Action onConfetti, Action onOpenedOn,
                               Action onClose)>
            quantumSafe;
    };

    // What the view needs besides the model and the theme; the app's own by default.
    struct Options {
        ui::AlertPresenter* alerts = nullptr;          // the app's dialogs when none
        SystemExtensionActivator* activator = nullptr; // no approval panel when none
        std::function<bool()> reduceMotion;           // the desktop's setting when empty
        BreachScannerStore* breaches = nullptr;        // the main screen's breach dot; none without
        InAppMessages* messages = nullptr;             // the feed whose celebrations show; none without
    };

    static constexpr int kTestIPFadeMs = 220;
    static constexpr int kPageFadeMs = 250;
    static constexpr qreal kConfettiScale = 1.25;
    static constexpr qreal kWidth = 400;
    static constexpr qreal kHeight = 700;
    static inline const QString globeFavoritesTourPendingKey = QStringLiteral("globeFavoritesTourPending");

    RootView(AppModel& model, MacTheme& theme, Pages pages, Options options, QWidget* parent = nullptr);
    ~RootView() override;

    bool showingServers() const { return m_servers; }
    bool showingTestIP() const { return m_testIP; }
    bool showingMenu() const { return m_menu; }
    bool showingLogin() const { return m_login; }
    bool showingQuantumSafe() const { return m_quantumSafe; }
    analytics::AnalyticsQuantumSafeSource quantumSafeSource() const { return m_quantumSafeSource; }
    bool anyPageOpen() const { return m_servers || m_testIP || m_menu || m_quantumSafe; }
    bool hasConfetti() const { return m_confetti != nullptr; }
    const std::optional<WhatsNewAnnouncement>& whatsNew() const { return m_whatsNew; }

    // Puts the built-in What's New on screen when it is due and nothing stands in its way (signed
    // in, no celebration, not connecting, no page open); marks it seen as it shows.
    void showWhatsNewIfDue();
    // What's New closed: it goes, and the action it handed back is carried out.
    void handleAnnouncementClose(const std::optional<WhatsNewAnnouncement::Action>& action);
    // Where an announcement's link is opened; the desktop's browser unless set.
    void setOpenURL(std::function<void(const QUrl&)> openURL) { m_openURL = std::move(openURL); }

    // The celebration message on screen; none when none is.
    const std::optional<InAppMessage>& celebration() const { return m_celebration; }

    // The layers present now, back to front; a layer's widget, or null when it is absent.
    QList<Layer> stack() const;
    QWidget* layer(Layer which) const;
    MainScreen* mainScreen() const;
    ui::ModalSheet* preparingSheet() const { return m_preparingSheet; }

    // The insets every page keeps below the window's buttons.
    ui::CornerInsets cornerInsets() const { return m_cornerInsets; }
    void setCornerInsets(const ui::CornerInsets& insets);

    // The sign-in page's hand-over: switches the window to the signed-in pages and fires the confetti.
    void signedIn();
    void fireConfetti();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loggedInChanged(bool loggedIn);
    void showPendingMenu();
    void showPendingQuantumSafe();
    void openServers();
    void openTestIP();
    void setPage(bool& flag, bool on);
    void closeQuantumSafe();
    // What's New's layer (RootViewWhatsNew.cpp, with the two members above).
    void placeWhatsNew(bool signedIn);
    void rebuild();
    void place(QWidget*& slot, bool wanted, const std::function<QWidget*()>& make, int fadeMs);
    void fade(QWidget* page, qreal to, int durationMs, std::function<void()> done);
    void restack();
    void updateCover();
    void updatePreparingSheet();
    bool reduceMotion() const;

    // Celebrations (RootViewCelebration.cpp): the feed is fetched when the user is signed in and
    // whenever the app becomes active; the first celebration due shows, one at a time.
    void watchMessages();
    void startMessageRefresh();
    void showCelebrationIfDue();
    void closeCelebration(bool early);
    void dropCelebration();
    QWidget* makeCelebration();

    AppModel& m_model;
    MacTheme& m_theme;
    Pages m_pages;
    Options m_options;
    ui::CornerInsets m_cornerInsets;

    bool m_servers = false;
    bool m_testIP = false;
    bool m_menu = false;
    bool m_login = false;
    bool m_quantumSafe = false;
    analytics::AnalyticsQuantumSafeSource m_quantumSafeSource = analytics::AnalyticsQuantumSafeSource::eventLink;
    std::optional<WhatsNewAnnouncement> m_whatsNew;
    std::function<void(const QUrl&)> m_openURL;

    // Layer widgets; null while absent. A page fading out is no longer here.
    QWidget* m_main = nullptr;
    QWidget* m_serverList = nullptr;
    QWidget* m_testIPPage = nullptr;
    QWidget* m_menuPage = nullptr;
    QWidget* m_whatsNewPage = nullptr;
    QWidget* m_quantumSafePage = nullptr;
    QWidget* m_loginPage = nullptr;
    QWidget* m_storiesPage = nullptr;
    QWidget* m_approval = nullptr;
    ui::LoginConfettiOverlay* m_confetti = nullptr;
    QPointer<ui::ModalSheet> m_preparingSheet;
    // Pages fading out over the others until they go.
    QList<QPointer<QWidget>> m_fadingOut;
    bool m_rebuilding = false;
    bool m_toldSettingsNotSaved = false;

    std::optional<InAppMessage> m_celebration;
    std::optional<QString> m_celebrationFor; // the account the celebration was shown to
    QWidget* m_celebrationPage = nullptr;
    quint64 m_messageRun = 0; // the sign-in state's refresh; a newer one replaces it
};
