#pragma once

#include "MacAccountSheet.h"
#include "ui/AlertPresenter.h"
#include "ui/CornerInsets.h"

#include <accounts/TwoFactorChallenge.h>
#include <api/LoginResponse.h>
#include <api/Response.h>

#include <Taxonomy.h>

#include <QLabel>
#include <QPointer>

#include <qcoro/qcorotask.h>
#include <QWidget>

#include <functional>
#include <memory>

class AccountRestoreModel;
class AppModel;
class MacTheme;
class SheetPrimaryButton;
class SheetSecondaryButton;
class TwoFactorPromptModel;

namespace ui {
class RefusalLine;
class SheetHost;
class SnapshotTextField;
}

// The page on which a signed-out user signs in: user name and password, or a code mailed to the
// account's address. It runs the sign-in itself and, on success, stores the session (user name,
// password, tunnel identities), reports it and hands over to onLoggedIn, then brings the protocol
// parameters up to date. The two-factor prompt and the mailed-code sheet are drawn over the page
// in the window; failures end in an alert. A password the keychain will not take is kept in memory
// for this run, and the user is told so before entering the app.
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    // The client-area page of the service's web site.
    static QUrl clientAreaUrl();

    // onBack may be empty: the page then has no back button.
    LoginScreen(AppModel& model, MacTheme& theme, std::function<void()> onLoggedIn, std::function<void()> onBack,
                QWidget* parent = nullptr);
    ~LoginScreen() override;

    // Alerts go to the app's dialogs unless a presenter is set (not owned; it must outlive the page).
    void setAlertPresenter(ui::AlertPresenter* presenter);
    void setCorner(ui::CornerInsets corner);

    ui::SnapshotTextField* usernameField() const { return m_username; }
    ui::SnapshotTextField* passwordField() const { return m_password; }
    // Says why a sign-in was refused before it was sent (a field left empty).
    ui::RefusalLine* refusalLine() const { return m_refusal; }
    SheetPrimaryButton* signInButton() const { return m_signIn; }
    SheetSecondaryButton* emailButton() const { return m_emailButton; }
    bool isBusy() const { return m_isBusy; }
    // The sheet over the form, if any (the mailed-code sheet or the two-factor prompt).
    QWidget* sheet() const;
    TwoFactorPromptModel* twoFactorModel() const;
    AccountRestoreModel* restoreModel() const;

Q_SIGNALS:
    void busyChanged(bool busy);
    void sheetChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Field { username, password };

    void submitLogin();
    void startLogin(const QString& username, const QString& password, analytics::LoginMethod method);
    void handleLoginResult(const Response<LoginResponse>& result, const QString& username, const QString& password,
                           analytics::LoginMethod method);
    // What entering the app needs once a sign-in succeeded; it outlives the page, which may be left
    // while the request runs.
    struct Entry {
        AppModel* model;
        std::function<void()> onLoggedIn;
        ui::AlertPresenter* alerts;
        QPointer<QWidget> window;
    };
    // page: none once the page is gone.
    static QCoro::Task<> storeSession(Entry entry, QPointer<LoginScreen> page, LoginResponse reply, QString username,
                                      QString password, analytics::LoginMethod method);
    void fail(analytics::LoginFailReason reason, const QString& message);
    void showFailure(const QString& message);
    static void enterSignedIn(const std::function<void()>& onLoggedIn);
    void emailMeCode();
    void signInWithCode(const QString& username, const QString& password);
    void openTwoFactor(const TwoFactorChallenge& challenge, const QString& username, const QString& password,
                       analytics::LoginMethod method);
    // Shows the notices in turn (each ends only by its button), then enters the app.
    static void noticeThen(Entry entry, QList<ui::Alert> notices);
    void showSheet(QWidget* sheet);
    void dropSheet();
    void setBusy(bool busy);
    void showKeychainWait();
    void focus(Field field);
    void showSignInAgain();
    ui::AlertPresenter& alerts();
    static ui::AlertPresenter& appDialogs();
    Entry entry();

    AppModel& m_model;
    MacTheme& m_theme;
    std::function<void()> m_onLoggedIn;
    std::function<void()> m_onBack;
    ui::AlertPresenter* m_alerts = nullptr;

    ui::SheetHost* m_host;
    QWidget* m_page;
    QWidget* m_backHolder = nullptr;
    ui::SnapshotTextField* m_username;
    ui::SnapshotTextField* m_password;
    ui::RefusalLine* m_refusal;
    SheetPrimaryButton* m_signIn;
    QLabel* m_keychainLine;
    SheetSecondaryButton* m_emailButton;

    bool m_isBusy = false;
    QPointer<AccountRestoreModel> m_restoreModel;
    QPointer<TwoFactorPromptModel> m_twoFactorModel;
    QPointer<QWidget> m_sheet;
};
