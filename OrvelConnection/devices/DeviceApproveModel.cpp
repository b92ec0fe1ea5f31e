/*
 * Drives a television approval from the typed code to the final answer. show(), approve() and
 * deny() go through send() to run(), which reads the credentials, calls the service and passes the
 * reply to handle() or, when a second factor is asked for, to openPrompt(). The prompt repeats the
 * call through repeat(), which parks the final reply in m_pending until promptDone() hands it to
 * handle(). m_prompt numbers the prompts, so callbacks carrying an older number are ignored.
 */
#include "devices/DeviceApproveModel.h"

#include "devices/DeviceUserCode.h"

#include "platform/Keychain.h"

using Outcome = TwoFactorPromptModel::Outcome;

QString localisationKey(DeviceApproveModel::NoticeKind kind)
{
    using Kind = DeviceApproveModel::NoticeKind;
    switch (kind) {
    // This notice carries the service's own text, so its key stays empty.
    case Kind::server: break;
    case Kind::checkCode: return QStringLiteral("tv_approve_error_checkCode");
    case Kind::rateLimited: return QStringLiteral("tv_approve_error_rateLimited");
    case Kind::credentialsRefused: return QStringLiteral("tv_approve_error_credentials");
    case Kind::unavailable: return QStringLiteral("tv_approve_error_unavailable");
    case Kind::noConnection: return QStringLiteral("restore_error_noConnection");
    case Kind::unknown: return QStringLiteral("restore_error_unknown");
    }
    return {};
}

DeviceApproveModel::DeviceApproveModel(std::shared_ptr<DeviceSignInService> service, const QString& code,
                                       DeviceCredentialsSource credentials, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_credentials(std::move(credentials))
    , m_code(DeviceUserCode::normalized(code))
{
}

DeviceApproveModel::~DeviceApproveModel() = default;

void DeviceApproveModel::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
    Q_EMIT canShowChanged();
}

bool DeviceApproveModel::canShow() const
{
    return !m_isWorking && DeviceUserCode::isComplete(m_code);
}

void DeviceApproveModel::show()
{
    if (!canShow())
        return;
    // Normalised before sending, because run() passes m_code to the service as it stands.
    setCode(DeviceUserCode::normalized(m_code));
    send(DeviceApproveAction::show);
}

void DeviceApproveModel::approve()
{
    if (m_step.kind == StepKind::confirm && !m_isWorking)
        send(DeviceApproveAction::approve);
}

void DeviceApproveModel::deny()
{
    if (m_step.kind == StepKind::confirm && !m_isWorking)
        send(DeviceApproveAction::deny);
}

void DeviceApproveModel::cancelTwoFactor()
{
    if (m_step.kind != StepKind::twoFactor)
        return;
    // Raising the count makes an answer still on its way fail the comparison in repeat(), so it
    // cannot move the sheet later.
    ++m_prompt;
    setTwoFactor(nullptr);
    back();
}

void DeviceApproveModel::send(DeviceApproveAction action)
{
    // Clearing the old notice first means that the same failure twice in a row still emits
    // noticeChanged.
    setNotice(std::nullopt);
    setWorking(true);
    run(action);
}

QCoro::Task<> DeviceApproveModel::run(DeviceApproveAction action)
{
    // The model can be destroyed while the coroutine is suspended, so self is tested after each
    // co_await before a member is touched.
    QPointer<DeviceApproveModel> self(this);
    // Read on the keychain's side; the model shows itself working meanwhile.
    QCoro::Task<std::optional<DeviceCredentials>> read = platform::Keychain::askSource<DeviceCredentials>(m_credentials);
    const std::optional<DeviceCredentials> stored = co_await read;
    if (!self)
        co_return;
    if (!stored) {
        setWorking(false);
        setNotice(Notice::of(NoticeKind::credentialsRefused));
        co_return;
    }
    const DeviceCredentials credentials = *stored;
    // A local copy keeps the service alive for the call even if the model goes away meanwhile.
    std::shared_ptr<DeviceSignInService> service = m_service;
    const Reply reply = co_await service->approve(m_code, action, credentials.username, credentials.password, std::nullopt);
    if (!self)
        co_return;
    const APIRefusal* refusal = reply.refusal();
    // A two-factor refusal without a challenge cannot open a prompt and goes to handle() like
    // other refusals.
    if (refusal && refusal->kind() == APIRefusal::Kind::twoFactor && refusal->challenge)
        openPrompt(*refusal->challenge, action, credentials);
    else
        handle(reply);
    // Cleared after the step has changed, so a view never sees the old step as ready for another
    // approve() or deny().
    setWorking(false);
}

void DeviceApproveModel::openPrompt(const TwoFactorChallenge& challenge, DeviceApproveAction action,
                                    const DeviceCredentials& credentials)
{
    const quint64 prompt = ++m_prompt;
    QPointer<DeviceApproveModel> self(this);
    // Captures the code, action and credentials by value: the repeated call is the one that met
    // the challenge, even if the code field is edited meanwhile.
    TwoFactorPromptModel::Send sendAnswer = [self, service = m_service, code = m_code, action, credentials,
                                             prompt](TwoFactorAnswer answer) {
        return repeat(self, service, code, action, credentials, prompt, std::move(answer));
    };
    auto done = [self, prompt] {
        if (self)
            self->promptDone(prompt);
    };
    auto startOver = [self, prompt] {
        if (!self || self->m_prompt != prompt)
            return;
        ++self->m_prompt;
        self->setTwoFactor(nullptr);
        self->back();
    };
    // Set before the step, so a view reacting to stepChanged finds the prompt in place.
    setTwoFactor(new TwoFactorPromptModel(challenge, std::move(sendAnswer), std::move(done), std::move(startOver), this));
    setStep(Step::twoFactor());
}

// Static, with its parameters held by value in the coroutine, so it can finish after the model is
// gone; self is needed just for storing the reply.
QCoro::Task<Outcome> DeviceApproveModel::repeat(QPointer<DeviceApproveModel> self, std::shared_ptr<DeviceSignInService> service,
                                                QString code, DeviceApproveAction action, DeviceCredentials credentials,
                                                quint64 prompt, TwoFactorAnswer answer)
{
    const Reply reply = co_await service->approve(code, action, credentials.username, credentials.password, answer);
    // Refusals listed in ownCodes() and a lost connection go back to the prompt as its own outcome
    // and leave m_pending untouched.
    const APIRefusal* refusal = reply.refusal();
    if (refusal && TwoFactorPromptModel::ownCodes().contains(refusal->code))
        co_return Outcome::refused(*refusal);
    if (reply.kind() == Reply::Case::noConnection)
        co_return Outcome::noConnection();
    if (self && self->m_prompt == prompt)
        self->m_pending = reply;
    // Here signedIn means that the prompt has done its part, not that the call succeeded:
    // m_pending may hold another refusal, which promptDone() turns into a notice.
    co_return Outcome::signedIn();
}

void DeviceApproveModel::promptDone(quint64 prompt)
{
    // With prompt 1 open, cancelling raises m_prompt to 2, so a late call with 1 stops here.
    if (prompt != m_prompt || !m_pending)
        return;
    const Reply reply = std::move(*m_pending);
    m_pending.reset();
    ++m_prompt;
    setTwoFactor(nullptr);
    // A reply that only sets a notice goes back to where the prompt was opened from, so that the
    // sheet shows the notice instead of an empty prompt step.
    if (!reply.isSuccess())
        back();
    handle(reply);
}

void DeviceApproveModel::handle(const Reply& reply)
{
    switch (reply.kind()) {
    case Reply::Case::success: {
        const DeviceApproveResult& result = reply.value();
        switch (result.kind) {
        case DeviceApproveResult::Kind::show:
            // Kept beyond this step so that back() can return to the device when approve() or
            // deny() meets a prompt; if the first show() meets one, back() leads to the code.
            m_shownInfo = result.info;
            setStep(Step::confirm(result.info));
            return;
        case DeviceApproveResult::Kind::approved: setStep(Step::done(true)); return;
        case DeviceApproveResult::Kind::denied: setStep(Step::done(false)); return;
        }
        return;
    }
    case Reply::Case::refused: {
        const APIRefusal& refusal = *reply.refusal();
        // The refused code makes the shown device void, so it is forgotten and the user starts
        // again at the code. The other refusals leave the step alone, which allows another try
        // from there.
        if (refusal.code == QLatin1String("7")) {
            m_shownInfo.reset();
            setStep(Step::enterCode());
            setNotice(Notice::of(NoticeKind::checkCode));
        } else if (refusal.code == QLatin1String("5")) {
            setNotice(Notice::of(NoticeKind::rateLimited));
        } else if (refusal.code == QLatin1String("1")) {
            setNotice(Notice::of(NoticeKind::credentialsRefused));
        } else {
            setNotice(Notice::described(refusal.description, NoticeKind::unknown));
        }
        return;
    }
    case Reply::Case::unavailable: setNotice(Notice::of(NoticeKind::unavailable)); return;
    case Reply::Case::noConnection: setNotice(Notice::of(NoticeKind::noConnection)); return;
    case Reply::Case::unknown: setNotice(Notice::of(NoticeKind::unknown)); return;
    }
}

void DeviceApproveModel::back()
{
    setStep(m_shownInfo ? Step::confirm(*m_shownInfo) : Step::enterCode());
}

void DeviceApproveModel::setStep(const Step& step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void DeviceApproveModel::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
    // canShow() depends on the working flag as well as on the code, so both setters announce it.
    Q_EMIT canShowChanged();
}

void DeviceApproveModel::setNotice(const std::optional<Notice>& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

void DeviceApproveModel::setTwoFactor(TwoFactorPromptModel* prompt)
{
    if (prompt == m_twoFactor)
        return;
    // Deleted later rather than at once, because the prompt's own done or startOver callback can
    // lead here while the prompt is still running.
    if (m_twoFactor)
        m_twoFactor->deleteLater();
    m_twoFactor = prompt;
    Q_EMIT twoFactorChanged();
}
