#pragma once

#include "app/PlanInfo.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class AppModel;
class ChangeEmailSheet;
class DirectUpdater;
class MacTheme;
class MenuHome;
class MenuScreen;
class QLabel;
class QVBoxLayout;

namespace analytics {
enum class MenuItem;
}

namespace ui {
class AlertPresenter;
class BrandSwitch;
class MenuCard;
class MenuGlyph;
class MenuRow;
}

// What the account tab uses beyond the model and the theme.
struct MenuAccountServices {
    // The update check of the footer; no button without one.
    DirectUpdater* updater = nullptr;
    // Questions of the sheets and pages; window dialogs when none.
    ui::AlertPresenter* alerts = nullptr;
    // Quits the app; the application object routes it through its delegate, which disconnects first.
    std::function<void()> quit;
};

// The menu's account tab, below the message cards: the app settings (launch at login, start in
// the tray, dark theme, globe, connect sound, language), the subscription card while the plan is
// known, the account (client area, e-mail, TV approval, the account's TVs while it has any, sign
// out), support links, the download links for other devices, and the footer with the update
// check, quit and the version. Links leave the app only through ui::LinkOpener, on a click.
// The e-mail change and TV approval open as sheets over the home; language and Your TVs as
// sub-pages of the panel. Shown (and not drawn as a still picture), it asks the service which TVs
// the account has, which decides whether the TVs row shows.
class MenuAccountTab : public QWidget {
    Q_OBJECT
public:
    using Services = MenuAccountServices;
    // What the tab asks of the panel.
    struct Actions {
        std::function<void()> openLanguage;
        std::function<void()> openYourTVs;
    };

    MenuAccountTab(AppModel& model, MacTheme& theme, MenuHome& home, Actions actions, Services services = {},
                   QWidget* parent = nullptr);

    // The panel's account tab: this tab, with the language and Your TVs pages shown by the panel.
    static std::function<QWidget*(MenuScreen&, MenuHome&)> factory(AppModel& model, MacTheme& theme, Services services = {});

    // The stored user name and its keychain password, read at each call; none when either is missing.
    static std::optional<std::pair<QString, QString>> storedCredentials();
    // The stored user name; "accountUnknownUser" without one or while drawn as a still picture.
    QString accountName() const;
    bool needsWorkingEmail() const { return m_needsWorkingEmail; }
    // The language the language row names; none for the system's.
    static std::optional<QString> shownLanguage();
    // "v" and the app's version.
    static QString versionText(const QString& version);
    // The detail line under the plan: when the trial ends or until when it is paid; none without a date.
    static std::optional<QString> planDetail(const std::optional<PlanInfo>& plan);
    // The web site's client area and the support addresses.
    static QUrl clientAreaURL();
    static QUrl chatURL();
    static QUrl supportTicketURL();

    void startEmailChange();
    void startTVApproval();
    void openLink(const QUrl& url, analytics::MenuItem item);
    void signOut();

    ui::MenuCard* subscriptionCard() const { return m_subscription; }
    bool showsAllPlatforms() const { return m_showsAllPlatforms; }
    void setShowsAllPlatforms(bool shows);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* appSettingsRows();
    QWidget* accountRows();
    QWidget* supportRows();
    QWidget* platformRows();
    QWidget* footer();
    ui::MenuRow* planRow(const std::optional<PlanInfo>& plan, const std::optional<QString>& detail);
    QWidget* emailRow();
    void showPlan();
    void emailStatusChanged();
    void loadTVDevices();

    AppModel& m_model;
    MacTheme& m_theme;
    MenuHome& m_home;
    Actions m_actions;
    Services m_services;
    bool m_needsWorkingEmail = false;
    bool m_showsAllPlatforms = false;
    bool m_appeared = false;

    ui::MenuCard* m_subscription = nullptr;
    QPointer<QWidget> m_plan;
    QVBoxLayout* m_emailSlot = nullptr;
    QPointer<QWidget> m_email;
    QPointer<ChangeEmailSheet> m_emailSheet;
    QLabel* m_accountName = nullptr;
    QWidget* m_morePlatforms = nullptr;
    ui::MenuRow* m_moreRow = nullptr;
    ui::MenuGlyph* m_moreChevron = nullptr;
};
