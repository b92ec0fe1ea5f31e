#pragma once

#include "devices/DeviceCode.h"
#include "devices/DeviceSignInService.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Clock;
}

// The television side of the device-code sign-in: shows a user code, a link and a QR code, counts
// the code's lifetime down, polls until the code is approved elsewhere, and hands the granted
// credentials to its owner. Time comes from the injected now and wait. Main thread.
//
// Every start() begins a new exchange; replies of an earlier one, and replies that arrive after
// stop() or after the flow ended, are dropped. Only the exchange this model started and still runs
// can sign in: its grant is accepted into the account stores and handed to signIn, once.
class DeviceSignInModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString userCode READ userCode NOTIFY codeChanged)
    Q_PROPERTY(QUrl qrURL READ qrURL NOTIFY codeChanged)
    Q_PROPERTY(QString verificationURI READ verificationURI NOTIFY codeChanged)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY secondsLeftChanged)
    Q_PROPERTY(QString signedInAccount READ signedInAccountText NOTIFY signedInAccountChanged)

public:
    enum class State { idle, starting, showing, signingIn, denied, expired, tooManyTVs, tooManyToday, unavailable, failed };
    Q_ENUM(State)

    using Now = std::function<QDateTime()>;
    using Wait = std::function<QCoro::Task<>(qint64 seconds)>;
    using SignIn = std::function<void(const QString& username, const QString& password, const DeviceSignInGrant& grant)>;

    // now and wait over a clock: the shared one in the application, a fake one in tests. A pause
    // longer than a day waits a day (no code lives that long, and timers count no further).
    static Now clockNow(platform::Clock& clock);
    static Wait clockWait(platform::Clock& clock);

    DeviceSignInModel(std::shared_ptr<DeviceSignInService> service, QString platform, std::optional<QString> deviceName,
                      QString locale, Now now, Wait wait, SignIn signIn, QObject* parent = nullptr);
    ~DeviceSignInModel() override;

    State state() const { return m_state; }
    const std::optional<DeviceCode>& code() const { return m_code; }
    int secondsLeft() const { return m_secondsLeft; }
    const std::optional<QString>& signedInAccount() const { return m_signedInAccount; }
    QString signedInAccountText() const { return m_signedInAccount.value_or(QString()); }

    // The code's user code; empty without a code.
    QString userCode() const;
    // The address of the QR code: the code's page with the code in it; empty without a code or
    // when that text is no valid address.
    QUrl qrURL() const;
    // The code's page, or the default television page without a code.
    QString verificationURI() const;

    // Begins a new sign-in, abandoning any running one.
    void start();
    // Stops polling and the countdown; the published values stay.
    void stop();

Q_SIGNALS:
    void stateChanged();
    void codeChanged();
    void secondsLeftChanged();
    void signedInAccountChanged();

private:
    QCoro::Task<> run(quint64 exchange);
    void show(const DeviceCode& code, quint64 exchange);
    QCoro::Task<> countDown(quint64 exchange);
    QCoro::Task<> poll(DeviceCode code, quint64 exchange);
    void tick();
    // Whether the exchange is still the running one and is showing its code.
    bool isCurrent(quint64 exchange) const { return exchange == m_exchange && m_state == State::showing; }
    void end(State state);
    void setState(State state);
    void setCode(const std::optional<DeviceCode>& code);
    void setSecondsLeft(int seconds);

    std::shared_ptr<DeviceSignInService> m_service;
    QString m_platform;
    std::optional<QString> m_deviceName;
    QString m_locale;
    Now m_now;
    Wait m_wait;
    SignIn m_signIn;

    State m_state = State::idle;
    std::optional<DeviceCode> m_code;
    int m_secondsLeft = 0;
    std::optional<QString> m_signedInAccount;
    std::optional<QDateTime> m_expiresAt;
    // Counts the exchanges begun and every stop: the polling and the countdown of an older count
    // end at their next step.
    quint64 m_exchange = 0;
};
