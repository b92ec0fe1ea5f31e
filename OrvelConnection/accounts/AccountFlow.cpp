/*
 * Turns a notice into either a localisation key or the service's own text, and guards the state
 * shared by the account models. The setters compare before they store, so writing back a value
 * already held emits nothing. Whether a code can be submitted depends on the code and on the busy
 * flag, so a change of either one announces it.
 */
#include "accounts/AccountFlow.h"

#include "accounts/TypedText.h"

std::optional<QString> AccountFlow::Notice::key() const
{
    switch (kind) {
    case Kind::server: return std::nullopt;
    case Kind::noConnection: return QStringLiteral("restore_error_noConnection");
    case Kind::unknown: return QStringLiteral("restore_error_unknown");
    case Kind::invalidEmail: return QStringLiteral("restore_error_email");
    case Kind::wrongCode: return QStringLiteral("restore_code_wrong");
    case Kind::codeResent: return QStringLiteral("restore_code_resent");
    case Kind::restoreExpired: return QStringLiteral("restore_error_expired");
    case Kind::disposableEmail: return QStringLiteral("restore_error_disposable");
    case Kind::emailInUse: return QStringLiteral("restore_error_emailInUse");
    case Kind::rateLimited: return QStringLiteral("restore_error_rateLimited");
    case Kind::newPasswordLength: return QStringLiteral("restore_error_newPassword");
    case Kind::proveAddress: return QStringLiteral("email_change_prove_needed");
    case Kind::noService: return QStringLiteral("restore_error_noService");
    }
    // Reached only by a value outside the enum; with no default label above, a compiler can warn
    // when a new kind lacks a key.
    return std::nullopt;
}

std::optional<QString> AccountFlow::Notice::serverText() const
{
    return kind == Kind::server ? std::optional<QString>(text) : std::nullopt;
}

AccountFlow::AccountFlow(QObject* parent)
    : QObject(parent)
{
}

void AccountFlow::setNotice(const std::optional<Notice>& notice)
{
    assign(m_notice, notice, &AccountFlow::noticeChanged);
}

QString AccountFlow::noticeKey() const
{
    return m_notice ? m_notice->key().value_or(QString()) : QString();
}

QString AccountFlow::noticeText() const
{
    return m_notice ? m_notice->serverText().value_or(QString()) : QString();
}

void AccountFlow::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
    Q_EMIT canSubmitCodeChanged();
}

bool AccountFlow::canSubmitCode() const
{
    // A field holding "12-34 56" yields 123456 and passes, "12345" does not. Counting UCS-4 units
    // makes a digit that takes two QChars count once.
    return !m_isWorking && codeDigits().toUcs4().size() == codeLength;
}

QString AccountFlow::codeDigits() const
{
    return TypedText::numbers(m_code);
}

void AccountFlow::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
    Q_EMIT canSubmitCodeChanged();
}

void AccountFlow::setTwoFactor(TwoFactorPromptModel* prompt)
{
    if (prompt == m_twoFactor)
        return;
    // The member is a QPointer, so a prompt already destroyed elsewhere reads as null here and is
    // not deleted again.
    if (m_twoFactor)
        m_twoFactor->deleteLater();
    if (prompt)
        prompt->setParent(this);
    m_twoFactor = prompt;
    Q_EMIT twoFactorChanged();
}
