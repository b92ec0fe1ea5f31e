#pragma once

#include "accounts/TwoFactorChallenge.h"
#include "api/APIRefusal.h"
#include "api/Response.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The prompt behind every code-entry view: holds the challenge and the typed code, sends the
// answer, and handles the refusals a prompt answers itself ("7" wrong code, "5" too many
// attempts, "9" account closed, "8" start over). Lives on the main thread.
class TwoFactorPromptModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)

public:
    struct Notice {
        enum class Kind { closed, wrongCode, rateLimited, noConnection, unknown };
        Kind kind = Kind::unknown;
        QString text; // closed: the service's description, shown as plain text

        // The localisation key; none for closed, whose text the service wrote.
        std::optional<QString> key() const;
        bool operator==(const Notice&) const = default;
    };

    struct Outcome {
        enum class Kind { refused, signedIn, noConnection, unknown };
        Kind kind = Kind::unknown;
        std::optional<APIRefusal> refusal; // kind refused

        static Outcome refused(APIRefusal refusal) { return {Kind::refused, std::move(refusal)}; }
        static Outcome signedIn() { return {Kind::signedIn, std::nullopt}; }
        static Outcome noConnection() { return {Kind::noConnection, std::nullopt}; }
        static Outcome unknown() { return {Kind::unknown, std::nullopt}; }
    };

    using Send = std::function<QCoro::Task<Outcome>(TwoFactorAnswer)>;

    // The refusal codes a prompt handles itself.
    static const QSet<QString>& ownCodes();

    TwoFactorPromptModel(TwoFactorChallenge challenge, Send send, std::function<void()> done,
                         std::function<void()> startOver, QObject* parent = nullptr);

    // A prompt that repeats a refused request with the answer. Its own codes stay in the prompt;
    // no connection becomes its notice; any other response is kept and handed to finish, once,
    // when the prompt is done (a new two-factor refusal included).
    template <typename T>
    static TwoFactorPromptModel* repeating(TwoFactorChallenge challenge,
                                           std::function<QCoro::Task<Response<T>>(TwoFactorAnswer)> request,
                                           std::function<void(Response<T>)> finish, std::function<void()> startOver,
                                           QObject* parent = nullptr);

    const TwoFactorChallenge& challenge() const { return m_challenge; }
    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool isWorking() const { return m_isWorking; }
    const std::optional<Notice>& notice() const { return m_notice; }
    void setNotice(const std::optional<Notice>& notice);
    // Not working, and at least six characters of the code that are not white space.
    bool canSubmit() const;

    // Sends the answer (when canSubmit) and acts on the outcome.
    void submit();

    // The code as sent: every white-space character removed.
    static QString withoutWhiteSpace(const QString& code);

Q_SIGNALS:
    void codeChanged();
    void isWorkingChanged();
    void canSubmitChanged();
    void noticeChanged();

private:
    void setWorking(bool working);
    void act(const Outcome& outcome);

    TwoFactorChallenge m_challenge;
    Send m_send;
    std::function<void()> m_done;
    std::function<void()> m_startOver;
    QString m_code;
    bool m_isWorking = false;
    std::optional<Notice> m_notice;
};

namespace twofactordetail {

template <typename T>
QCoro::Task<TwoFactorPromptModel::Outcome> repeatOnce(std::function<QCoro::Task<Response<T>>(TwoFactorAnswer)> request,
                                                      std::shared_ptr<std::optional<Response<T>>> lastAnswer,
                                                      TwoFactorAnswer answer)
{
    Response<T> response = co_await request(answer);
    if (response.kind() == Response<T>::Case::noConnection)
        co_return TwoFactorPromptModel::Outcome::noConnection();
    if (response.kind() == Response<T>::Case::refused && TwoFactorPromptModel::ownCodes().contains(response.refusal().code))
        co_return TwoFactorPromptModel::Outcome::refused(response.refusal());
    *lastAnswer = std::move(response);
    co_return TwoFactorPromptModel::Outcome::signedIn();
}

} // namespace twofactordetail

template <typename T>
TwoFactorPromptModel* TwoFactorPromptModel::repeating(TwoFactorChallenge challenge,
                                                      std::function<QCoro::Task<Response<T>>(TwoFactorAnswer)> request,
                                                      std::function<void(Response<T>)> finish,
                                                      std::function<void()> startOver, QObject* parent)
{
    auto lastAnswer = std::make_shared<std::optional<Response<T>>>();
    Send send = [request, lastAnswer](TwoFactorAnswer answer) {
        return twofactordetail::repeatOnce<T>(request, lastAnswer, std::move(answer));
    };
    auto done = [lastAnswer, finish] {
        if (!*lastAnswer)
            return;
        Response<T> response = std::move(**lastAnswer);
        lastAnswer->reset();
        finish(std::move(response));
    };
    return new TwoFactorPromptModel(std::move(challenge), std::move(send), std::move(done), std::move(startOver), parent);
}
