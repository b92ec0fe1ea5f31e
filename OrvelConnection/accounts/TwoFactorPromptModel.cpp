/*
 * Runs one second-factor prompt: it takes the typed code, sends it with the challenge through
 * m_send, and decides from the outcome whether the prompt ends or stays. act() calls m_done on
 * success and m_startOver on refusals that another try here cannot answer; the rest become a
 * notice and leave the prompt open. While a request runs m_isWorking holds back a second submit,
 * and a reply that outlives the model is dropped.
 */
#include "accounts/TwoFactorPromptModel.h"

#include <QPointer>
#include <QTextBoundaryFinder>

namespace {

// Counts characters as the user sees them: each boundary after the start closes one, so an empty
// text gives 0.
int visibleCharacters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The arguments are taken by value because the coroutine outlives the call that started it; the
// prompt may be destroyed during the wait, so it is checked afterwards.
QCoro::Task<> sendAnswer(QPointer<TwoFactorPromptModel> prompt, TwoFactorPromptModel::Send send, TwoFactorAnswer answer,
                         std::function<void(const TwoFactorPromptModel::Outcome&)> act)
{
    const TwoFactorPromptModel::Outcome outcome = co_await send(std::move(answer));
    if (prompt)
        act(outcome);
}

} // namespace

std::optional<QString> TwoFactorPromptModel::Notice::key() const
{
    switch (kind) {
    // No key of its own: act() fills this notice with the service's description.
    case Kind::closed: return std::nullopt;
    case Kind::wrongCode: return QStringLiteral("twofa_error_wrongCode");
    case Kind::rateLimited: return QStringLiteral("twofa_error_rateLimited");
    case Kind::noConnection: return QStringLiteral("restore_error_noConnection");
    case Kind::unknown: return QStringLiteral("restore_error_unknown");
    }
    return std::nullopt;
}

const QSet<QString>& TwoFactorPromptModel::ownCodes()
{
    // act() answers "7", "5" and "9" with a notice; "8" goes to m_startOver together with the
    // codes it does not name.
    static const QSet<QString> codes{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("5"), QStringLiteral("9")};
    return codes;
}

TwoFactorPromptModel::TwoFactorPromptModel(TwoFactorChallenge challenge, Send send, std::function<void()> done,
                                           std::function<void()> startOver, QObject* parent)
    : QObject(parent)
    , m_challenge(std::move(challenge))
    , m_send(std::move(send))
    , m_done(std::move(done))
    , m_startOver(std::move(startOver))
{
}

void TwoFactorPromptModel::setCode(const QString& code)
{
    // An unchanged value emits nothing, which keeps a two-way binding from calling back and forth.
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
    Q_EMIT canSubmitChanged();
}

void TwoFactorPromptModel::setNotice(const std::optional<Notice>& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    Q_EMIT noticeChanged();
}

bool TwoFactorPromptModel::canSubmit() const
{
    // Six is a minimum, counted after white space is removed: "123 456" passes, "12 345" does not,
    // and longer codes are let through.
    return !m_isWorking && visibleCharacters(withoutWhiteSpace(m_code)) >= 6;
}

QString TwoFactorPromptModel::withoutWhiteSpace(const QString& code)
{
    QString out;
    out.reserve(code.size());
    for (const QChar c : code) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

void TwoFactorPromptModel::submit()
{
    if (!canSubmit())
        return;
    // Raised before the request starts, so canSubmit() is already false for a second tap.
    setWorking(true);
    setNotice(std::nullopt);
    const TwoFactorAnswer answer{m_challenge.challenge, withoutWhiteSpace(m_code)};
    QPointer<TwoFactorPromptModel> self(this);
    sendAnswer(self, m_send, answer, [self](const Outcome& outcome) {
        if (self)
            self->act(outcome);
    });
}

void TwoFactorPromptModel::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
    Q_EMIT canSubmitChanged();
}

void TwoFactorPromptModel::act(const Outcome& outcome)
{
    // Lowered before the outcome is looked at, because several branches return early and the user
    // must be able to submit again after a notice.
    setWorking(false);
    switch (outcome.kind) {
    case Outcome::Kind::signedIn:
        if (m_done)
            m_done();
        return;
    case Outcome::Kind::noConnection:
        setNotice(Notice{Notice::Kind::noConnection, {}});
        return;
    case Outcome::Kind::unknown:
        setNotice(Notice{Notice::Kind::unknown, {}});
        return;
    case Outcome::Kind::refused:
        break;
    }
    // A refused outcome without a refusal gives an empty code, which matches no branch below and
    // ends in m_startOver.
    const QString code = outcome.refusal ? outcome.refusal->code : QString();
    if (code == QLatin1String("7")) {
        // A wrong code is cleared for retyping; after a rate limit the digits stay, so they can be
        // sent again.
        setCode(QString());
        setNotice(Notice{Notice::Kind::wrongCode, {}});
    } else if (code == QLatin1String("5")) {
        setNotice(Notice{Notice::Kind::rateLimited, {}});
    } else if (code == QLatin1String("9")) {
        setNotice(Notice{Notice::Kind::closed, outcome.refusal->description});
    } else if (m_startOver) {
        m_startOver();
    }
}
