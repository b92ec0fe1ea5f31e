#pragma once

#include "accounts/TwoFactorPromptModel.h"
#include "devices/DeviceApprove.h"
#include "devices/DeviceCredentials.h"
#include "devices/DeviceNotice.h"
#include "devices/DeviceResponse.h"
#include "devices/DeviceSignInService.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// The sheet in which a signed-in user approves a television's sign-in: the user types the code the
// television shows, the model asks which device waits behind it, and the user approves or denies.
// Any call may meet a second factor; the model then opens a prompt and repeats the call with the
// answer. Main thread.
class DeviceApproveModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(StepKind step READ stepKind NOTIFY stepChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(TwoFactorPromptModel* twoFactor READ twoFactor NOTIFY twoFactorChanged)
    Q_PROPERTY(bool canShow READ canShow NOTIFY canShowChanged)

public:
    enum class StepKind {
        enterCode, // waiting for a complete code
        confirm,   // the device in step().info is shown: approve or deny
        done,      // the flow ended; step().approved says how
        twoFactor, // the prompt in twoFactor is open
    };
    Q_ENUM(StepKind)

    struct Step {
        StepKind kind = StepKind::enterCode;
        DeviceShowInfo info; // confirm
        bool approved = false; // done

        static Step enterCode() { return {}; }
        static Step confirm(DeviceShowInfo info) { return {StepKind::confirm, std::move(info), false}; }
        static Step done(bool approved) { return {StepKind::done, {}, approved}; }
        static Step twoFactor() { return {StepKind::twoFactor, {}, false}; }
        bool operator==(const Step&) const = default;
    };

    enum class NoticeKind {
        server,             // another refusal: the service's text, as plain text
        checkCode,          // "tv_approve_error_checkCode": the code was refused ("7")
        rateLimited,        // "tv_approve_error_rateLimited" ("5")
        credentialsRefused, // "tv_approve_error_credentials" ("1", or no stored credentials)
        unavailable,        // "tv_approve_error_unavailable": the service does not offer the call
        noConnection,       // "restore_error_noConnection"
        unknown,            // "restore_error_unknown"
    };
    friend QString localisationKey(NoticeKind kind);
    using Notice = DeviceNotice<NoticeKind>;

    // code: a code to start with (empty when the sheet opens without one), kept normalised.
    DeviceApproveModel(std::shared_ptr<DeviceSignInService> service, const QString& code,
                       DeviceCredentialsSource credentials, QObject* parent = nullptr);
    ~DeviceApproveModel() override;

    const Step& step() const { return m_step; }
    StepKind stepKind() const { return m_step.kind; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<Notice>& notice() const { return m_notice; }
    QString noticeKey() const { return Notice::keyOf(m_notice); }
    QString noticeText() const { return Notice::textOf(m_notice); }
    QString code() const { return m_code; }
    void setCode(const QString& code);
    TwoFactorPromptModel* twoFactor() const { return m_twoFactor; }
    // The device last shown.
    const std::optional<DeviceShowInfo>& shownInfo() const { return m_shownInfo; }

    // Not working, and the code is complete.
    bool canShow() const;

    // Asks which device waits behind the code (from any step); the field then shows the code normalised.
    void show();
    // Answer for the shown device; only in step confirm and while no call is on its way.
    void approve();
    void deny();
    // Closes the prompt and goes back to the shown device, or to the code.
    void cancelTwoFactor();

Q_SIGNALS:
    void stepChanged();
    void isWorkingChanged();
    void noticeChanged();
    void codeChanged();
    void twoFactorChanged();
    void canShowChanged();

private:
    using Reply = DeviceResponse<DeviceApproveResult>;

    void send(DeviceApproveAction action);
    QCoro::Task<> run(DeviceApproveAction action);
    void openPrompt(const TwoFactorChallenge& challenge, DeviceApproveAction action, const DeviceCredentials& credentials);
    static QCoro::Task<TwoFactorPromptModel::Outcome> repeat(QPointer<DeviceApproveModel> self,
                                                             std::shared_ptr<DeviceSignInService> service, QString code,
                                                             DeviceApproveAction action, DeviceCredentials credentials,
                                                             quint64 prompt, TwoFactorAnswer answer);
    void promptDone(quint64 prompt);
    void handle(const Reply& reply);
    void back();
    void setStep(const Step& step);
    void setWorking(bool working);
    void setNotice(const std::optional<Notice>& notice);
    void setTwoFactor(TwoFactorPromptModel* prompt);

    std::shared_ptr<DeviceSignInService> m_service;
    DeviceCredentialsSource m_credentials;

    Step m_step;
    bool m_isWorking = false;
    std::optional<Notice> m_notice;
    QString m_code;
    QPointer<TwoFactorPromptModel> m_twoFactor;
    std::optional<DeviceShowInfo> m_shownInfo;
    // The final reply of a call repeated through the prompt, between its answer and the prompt's end.
    std::optional<Reply> m_pending;
    // Counts the prompts opened: a late answer of a closed prompt is dropped.
    quint64 m_prompt = 0;
};
