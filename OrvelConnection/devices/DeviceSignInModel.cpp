/*
 * Runs a television's sign-in by device code as coroutines on an object that may be stopped,
 * restarted or destroyed while they wait. start() takes a new exchange number and launches run(),
 * which fetches the code, publishes it through show() and then polls, while countDown() ticks
 * beside it. After a wait or a reply the coroutines check a QPointer and then the number before
 * touching members, so stale ones leave without effect. end() sets the outcome and moves the
 * number on; an approval also passes the grant to the service and to the sign-in callback.
 */
#include "devices/DeviceSignInModel.h"

#include "devices/DeviceUserCode.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {

constexpr qint64 kLongestWaitSeconds = 24 * 3600;
// Lifetimes beyond ten years are taken as ten years: the deadline stays a valid time.
constexpr qint64 kLongestLifetimeSeconds = 10LL * 366 * 24 * 3600;

} // namespace

DeviceSignInModel::Now DeviceSignInModel::clockNow(platform::Clock& clock)
{
    // The clock is captured by reference, so it must outlive this function and a model that holds
    // it.
    return [&clock] { return clock.now(); };
}

DeviceSignInModel::Wait DeviceSignInModel::clockWait(platform::Clock& clock)
{
    return [&clock](qint64 seconds) {
        // A negative pause becomes 0, and one of 90000 s becomes 86400 s.
        return clock.sleep(std::chrono::seconds(std::clamp<qint64>(seconds, 0, kLongestWaitSeconds)));
    };
}

DeviceSignInModel::DeviceSignInModel(std::shared_ptr<DeviceSignInService> service, QString platform,
                                     std::optional<QString> deviceName, QString locale, Now now, Wait wait, SignIn signIn,
                                     QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_platform(std::move(platform))
    , m_deviceName(std::move(deviceName))
    , m_locale(std::move(locale))
    , m_now(std::move(now))
    , m_wait(std::move(wait))
    , m_signIn(std::move(signIn))
{
}

DeviceSignInModel::~DeviceSignInModel() = default;

QString DeviceSignInModel::userCode() const
{
    return m_code ? m_code->userCode : QString();
}

QUrl DeviceSignInModel::qrURL() const
{
    if (!m_code)
        return {};
    const QUrl url(m_code->verificationURIComplete, QUrl::StrictMode);
    // A text without a scheme, such as "tv/ABCD-EFGH", parses as a valid but relative URL, hence
    // the second test.
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

QString DeviceSignInModel::verificationURI() const
{
    return m_code ? m_code->verificationURI : DeviceUserCode::defaultVerificationURI();
}

void DeviceSignInModel::start()
{
    // Makes a running exchange stale before its code is cleared; run() below then gets the number
    // now in force.
    stop();
    setState(State::starting);
    setCode(std::nullopt);
    run(m_exchange);
}

void DeviceSignInModel::stop()
{
    ++m_exchange;
}

QCoro::Task<> DeviceSignInModel::run(quint64 exchange)
{
    QPointer<DeviceSignInModel> self(this);
    std::shared_ptr<DeviceSignInService> service = m_service;
    const DeviceResponse<DeviceCode> reply = co_await service->start(m_platform, m_deviceName, m_locale);
    // isCurrent() would not do here: the state is still starting until show() runs.
    if (!self || m_exchange != exchange)
        co_return;
    switch (reply.kind()) {
    case DeviceResponse<DeviceCode>::Case::success:
        show(reply.value(), exchange);
        co_await poll(reply.value(), exchange);
        co_return;
    case DeviceResponse<DeviceCode>::Case::unavailable: end(State::unavailable); co_return;
    case DeviceResponse<DeviceCode>::Case::refused:
    case DeviceResponse<DeviceCode>::Case::noConnection:
    case DeviceResponse<DeviceCode>::Case::unknown: end(State::failed); co_return;
    }
}

void DeviceSignInModel::show(const DeviceCode& code, quint64 exchange)
{
    setCode(code);
    // Set before tick(), which does nothing without a deadline. A lifetime of zero or less puts
    // the deadline at or before now, so tick() ends the flow as expired at once; the countdown is
    // then not started and poll() returns at its first check.
    m_expiresAt = m_now().addSecs(std::clamp(code.expiresIn, -kLongestLifetimeSeconds, kLongestLifetimeSeconds));
    setState(State::showing);
    tick();
    if (isCurrent(exchange))
        countDown(exchange);
}

QCoro::Task<> DeviceSignInModel::countDown(quint64 exchange)
{
    QPointer<DeviceSignInModel> self(this);
    // A copy in the coroutine's frame, so the callable outlives a model destroyed during the wait.
    const Wait wait = m_wait;
    for (;;) {
        co_await wait(1);
        if (!self || !isCurrent(exchange))
            co_return;
        tick();
    }
}

void DeviceSignInModel::tick()
{
    if (!m_expiresAt)
        return;
    const qint64 ms = m_now().msecsTo(*m_expiresAt);
    // Rounds up, so 0 appears only once the deadline is reached: 1 ms left gives 1, 1001 ms gives
    // 2. The longest lifetime, 316224000 s, still fits an int.
    setSecondsLeft(ms <= 0 ? 0 : int((ms + 999) / 1000));
    if (m_secondsLeft == 0 && m_state == State::showing)
        end(State::expired);
}

QCoro::Task<> DeviceSignInModel::poll(DeviceCode code, quint64 exchange)
{
    using Kind = DevicePollResult::Kind;
    QPointer<DeviceSignInModel> self(this);
    const std::shared_ptr<DeviceSignInService> service = m_service;
    const Wait wait = m_wait;
    qint64 pause = code.interval;
    for (;;) {
        if (!self || !isCurrent(exchange))
            co_return;
        co_await wait(pause);
        if (!self || !isCurrent(exchange))
            co_return;
        // The countdown ticks on its own schedule, so the deadline is tested here too and no
        // request goes out for a code found to have run out during the pause.
        if (m_expiresAt && m_now() >= *m_expiresAt) {
            end(State::expired);
            co_return;
        }
        const DeviceResponse<DevicePollResult> reply = co_await service->poll(code.deviceCode);
        if (!self || !isCurrent(exchange))
            co_return;
        // Once a code has been issued, a 404 counts as its expiry; in run() the same status means
        // that the sign-in is not offered.
        if (reply.kind() == DeviceResponse<DevicePollResult>::Case::unavailable) {
            end(State::expired);
            co_return;
        }
        // Refusals, no reply and unreadable replies: poll again at the same pause until the code expires.
        if (!reply.isSuccess())
            continue;
        const DevicePollResult& result = reply.value();
        switch (result.kind) {
        // The new pause holds for later rounds until another slowDown replaces it. The continue
        // goes to the for loop, whereas the break of approved only leaves the switch.
        case Kind::slowDown: pause = result.interval; continue;
        case Kind::pending: continue;
        case Kind::denied: end(State::denied); co_return;
        case Kind::deviceLimit: end(State::tooManyTVs); co_return;
        case Kind::dailyLimit: end(State::tooManyToday); co_return;
        case Kind::expired: end(State::expired); co_return;
        case Kind::approved: break;
        }
        const DeviceSignInGrant grant = *result.grant;
        const std::optional<DeviceLoginInfo>& device = grant.login.device;
        const QString account = device && !device->account.isEmpty() ? device->account : grant.username;
        if (account != m_signedInAccount) {
            m_signedInAccount = account;
            Q_EMIT signedInAccountChanged();
        }
        // Copied before end(), whose signals may lead a handler to destroy the model. From there
        // on only locals are used: service, grant and signIn.
        const SignIn signIn = m_signIn;
        end(State::signingIn);
        service->accept(grant);
        if (signIn)
            signIn(grant.username, grant.password, grant);
        co_return;
    }
}

void DeviceSignInModel::end(State state)
{
    setState(state);
    ++m_exchange;
    // signingIn keeps the last count on show; the other outcomes reset it to 0.
    if (state != State::signingIn)
        setSecondsLeft(0);
}

void DeviceSignInModel::setState(State state)
{
    if (state == m_state)
        return;
    // The field changes before the signal, so a handler that reads the property gets the new
    // value. The two setters below keep the same order.
    m_state = state;
    Q_EMIT stateChanged();
}

void DeviceSignInModel::setCode(const std::optional<DeviceCode>& code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

void DeviceSignInModel::setSecondsLeft(int seconds)
{
    if (seconds == m_secondsLeft)
        return;
    m_secondsLeft = seconds;
    Q_EMIT secondsLeftChanged();
}
