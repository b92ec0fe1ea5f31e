#pragma once

#include "accounts/AccountTask.h"
#include "accounts/EmailRule.h"
#include "accounts/TwoFactorPromptModel.h"
#include "api/Response.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// What every account model that checks a mailed code has: the busy flag, the notice, the code
// field, the second-factor prompt, and the rule that a reply belongs to the flow it was asked in.
// Main thread.
class AccountFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(TwoFactorPromptModel* twoFactor READ twoFactor NOTIFY twoFactorChanged)
    Q_PROPERTY(bool canSubmitCode READ canSubmitCode NOTIFY canSubmitCodeChanged)

public:
    // The notice type of the account models, with its localisation key.
    struct Notice {
        enum class Kind {
            server,            // the refusal's own text (plain text)
            noConnection,      // "restore_error_noConnection"
            unknown,           // "restore_error_unknown"
            invalidEmail,      // "restore_error_email"
            wrongCode,         // "restore_code_wrong"
            codeResent,        // "restore_code_resent"
            restoreExpired,    // "restore_error_expired"
            disposableEmail,   // "restore_error_disposable"
            emailInUse,        // "restore_error_emailInUse"
            rateLimited,       // "restore_error_rateLimited"
            newPasswordLength, // "restore_error_newPassword"
            proveAddress,      // "email_change_prove_needed"
            noService,         // "restore_error_noService"
        };
        Kind kind = Kind::unknown;
        QString text; // server only

        static Notice server(QString text) { return {Kind::server, std::move(text)}; }
        static Notice of(Kind kind) { return {kind, {}}; }
        // The refusal's description, or unknown when it has none.
        static Notice described(const QString& description)
        {
            return description.isEmpty() ? of(Kind::unknown) : server(description);
        }
        // The localisation key; none for server.
        std::optional<QString> key() const;
        // The service's text; none for every other kind.
        std::optional<QString> serverText() const;
        bool operator==(const Notice&) const = default;
    };

    // The number of digits of a mailed code.
    static constexpr int codeLength = 6;

    bool isWorking() const { return m_isWorking; }
    const std::optional<Notice>& notice() const { return m_notice; }
    void setNotice(const std::optional<Notice>& notice);
    // The localisation key of the notice; empty for none and for a server text.
    QString noticeKey() const;
    // The service's text of a server notice; empty otherwise.
    QString noticeText() const;
    QString code() const { return m_code; }
    void setCode(const QString& code);
    TwoFactorPromptModel* twoFactor() const { return m_twoFactor; }
    // Exactly six of the code's characters are numbers (spaces, dashes and letters are ignored),
    // and no call is running.
    bool canSubmitCode() const;

Q_SIGNALS:
    void isWorkingChanged();
    void noticeChanged();
    void codeChanged();
    void twoFactorChanged();
    void canSubmitCodeChanged();

protected:
    explicit AccountFlow(QObject* parent);

    // A failed result as a notice: a refusal by the model's own table, no connection as such,
    // anything else as unknown (or, for an invalid user name, as the model says).
    template <typename T>
    void show(const Response<T>& result)
    {
        using Case = typename Response<T>::Case;
        switch (result.kind()) {
        case Case::refused: showRefusal(result.refusal()); return;
        case Case::noConnection: setNotice(Notice::of(Notice::Kind::noConnection)); return;
        case Case::invalidUsername: setNotice(Notice::of(invalidUsernameNotice())); return;
        default: setNotice(Notice::of(Notice::Kind::unknown)); return;
        }
    }
    virtual void showRefusal(const APIRefusal& refusal) = 0;
    virtual Notice::Kind invalidUsernameNotice() const { return Notice::Kind::unknown; }

    void setWorking(bool working);
    // Holds the prompt (its parent becomes this model); the one it replaces goes once its own
    // handler, which may be calling us, has returned.
    void setTwoFactor(TwoFactorPromptModel* prompt);
    // The numbers of the code field, in order: what a code check sends.
    QString codeDigits() const;

    // Sets a published field and announces it, when it changes.
    template <typename Model, typename T>
    void assign(T& field, const T& value, void (Model::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(static_cast<Model*>(this)->*changed)();
    }
    // The same for an address field: another address (once normalized) begins a new flow.
    template <typename Model>
    void assignAddress(QString& field, const QString& value, void (Model::*changed)())
    {
        if (EmailRule::normalized(value) != EmailRule::normalized(field))
            beginFlow();
        assign(field, value, changed);
    }

    // The challenge of a refusal that asks for a second factor; none for any other result.
    template <typename T>
    static std::optional<TwoFactorChallenge> challengeOf(const Response<T>& result)
    {
        if (result.kind() != Response<T>::Case::refused || result.refusal().kind() != APIRefusal::Kind::twoFactor)
            return std::nullopt;
        return result.refusal().challenge;
    }

    // Shows a prompt that repeats the refused request with the user's answer. Its end (the last
    // result) and its call to start over reach the model, once the prompt is dropped, only while
    // the model exists and is still in the flow it was opened in.
    template <typename Model, typename T>
    void openTwoFactor(const TwoFactorChallenge& challenge,
                       std::function<QCoro::Task<Response<T>>(TwoFactorAnswer)> request,
                       std::function<void(Model&, const Response<T>&)> finish, std::function<void(Model&)> startOver)
    {
        const QPointer<Model> self(static_cast<Model*>(this));
        const quint64 opened = m_generation;
        auto finished = [self, opened, finish](Response<T> last) {
            if (!isCurrent(self, opened))
                return;
            self->setTwoFactor(nullptr);
            finish(*self, last);
        };
        auto startAgain = [self, opened, startOver] {
            if (!isCurrent(self, opened))
                return;
            self->setTwoFactor(nullptr);
            startOver(*self);
        };
        setTwoFactor(TwoFactorPromptModel::repeating<T>(challenge, std::move(request), finished, startAgain, this));
    }

    // A new flow began (start over, another address): replies asked before it are dropped.
    void beginFlow() { ++m_generation; }
    quint64 flow() const { return m_generation; }
    // Whether the model still exists and is in the given flow.
    static bool isCurrent(const AccountFlow* model, quint64 flow)
    {
        return model && model->m_generation == flow;
    }

    // Runs the call; its value reaches `then` when the model is still in the flow it was asked in.
    // Either way the busy flag is cleared when the call ends.
    template <typename T>
    void request(QCoro::Task<T> task, std::function<void(T)> then)
    {
        const quint64 asked = m_generation;
        AccountTask::start<T>(this, std::move(task), [this, asked, then](T value) {
            if (asked == m_generation)
                then(std::move(value));
            setWorking(false);
        });
    }

private:
    bool m_isWorking = false;
    std::optional<Notice> m_notice;
    QString m_code;
    QPointer<TwoFactorPromptModel> m_twoFactor;
    quint64 m_generation = 0;
};
