/*
 * Runs the add-address sheet in two stages, editing and sent, with m_sent telling them apart.
 * Return or the send button leads to send(), which checks the text locally and passes it to
 * sendAddress(); that waits for the store and then either swaps in the sent stage or shows a
 * refusal. Store changes and typing both go through refresh(), which sets the button and the
 * footnote. The part pointers are null in the sent stage, so code that uses them has to check
 * first.
 */
#include "MacBreachAddEmailPage.h"

#include "BreachScannerStore.h"
#include "BreachText.h"

#include "account/SheetParts.h"

#include <ui/Accessibility.h>

#include <QShortcut>

namespace {

QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

} // namespace

// The base class is built before the members, so it is handed close before std::move empties it
// into m_close.
MacBreachAddEmailPage::MacBreachAddEmailPage(BreachScannerStore& store, MacTheme& theme, std::function<void()> close,
                                             QWidget* parent)
    : MacAccountSheet(theme, {}, close, parent), m_store(&store), m_pageTheme(theme), m_close(std::move(close))
{
    setObjectName(QStringLiteral("breachScanner.addSheet"));
    buildEditing();
    connect(&store, &BreachScannerStore::changed, this, &MacBreachAddEmailPage::refresh);
    // Return presses the default button: send while editing, close once sent.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_sent)
                m_close();
            else
                send();
        });
    }
}

bool MacBreachAddEmailPage::isValid(const QString& trimmed)
{
    const QStringList parts = trimmed.split(QLatin1Char('@'));
    // Exactly one "@" gives two parts; none gives one and two give three, so both fail. The text
    // must already be trimmed, as a space at either end fails too.
    return parts.size() == 2 && !parts.at(0).isEmpty() && parts.at(1).contains(QLatin1Char('.'))
        && !trimmed.contains(QLatin1Char(' '));
}

std::optional<qint64> MacBreachAddEmailPage::roomLeft(const BreachScannerStore& store)
{
    if (!store.report())
        return std::nullopt;
    const BreachReport& report = *store.report();
    // A missing limit counts as 0, and the result never drops below 0: limit 3 with 5 used gives
    // 0, not -2.
    return std::max<qint64>(0, report.limit.value_or(0) - report.usedCount());
}

QString MacBreachAddEmailPage::email() const
{
    return m_field ? m_field->field()->text() : QString();
}

void MacBreachAddEmailPage::buildEditing()
{
    addPart(new SheetTitle(m_pageTheme, text("p15AddRow")));
    auto* line = new SheetParagraph(m_pageTheme, text("p15SheetLine"));
    addPart(line);
    m_field = new MacSheetField({}, MacSheetField::Options::plain(ui::MacFieldKind::email, text("p15Placeholder")), [this] { send(); });
    ui::accessibility(m_field->field(), {text("p15Placeholder"), {}, QStringLiteral("breachScanner.addSheet.field")});
    connect(m_field->field(), &QLineEdit::textChanged, this, [this] {
        // A refusal belongs to the text that was sent, so the first edit clears it.
        setRefusal(std::nullopt);
        refresh();
    });
    addPart(m_field);
    m_notice = new SheetNotice(m_pageTheme);
    ui::accessibility(m_notice, {{}, {}, QStringLiteral("breachScanner.addSheet.error")});
    m_notice->setNotice(std::nullopt);
    addPart(m_notice);
    addSpacing(SheetPrimaryButton::kTopPadding);
    m_send = new SheetPrimaryButton(m_pageTheme, {}, [this] { send(); });
    m_send->setText(text("p15SendLink"));
    ui::accessibility(m_send, {text("p15SendLink"), {}, QStringLiteral("breachScanner.addSheet.send")});
    addPart(m_send);
    m_more = new SheetParagraph(m_pageTheme, {}, false, true);
    ui::accessibility(m_more, {{}, {}, QStringLiteral("breachScanner.addSheet.more")});
    addPart(m_more);
    refresh();
}

void MacBreachAddEmailPage::buildSent()
{
    clearParts();
    // The editing parts are gone after clearParts(); null pointers make email(), refresh(),
    // setRefusal() and showEvent() pass over them.
    m_field = nullptr;
    m_notice = nullptr;
    m_send = nullptr;
    m_more = nullptr;
    addPart(new SheetTitle(m_pageTheme, text("p15AddRow")));
    auto* sent = new SheetParagraph(m_pageTheme, text("p15Sent"));
    ui::accessibility(sent, {text("p15Sent"), {}, QStringLiteral("breachScanner.addSheet.sent")});
    addPart(sent);
    addSpacing(SheetPrimaryButton::kTopPadding);
    auto* done = new SheetPrimaryButton(m_pageTheme, QStringLiteral("email_change_done_close"), m_close);
    ui::accessibility(done, {done->text(), {}, QStringLiteral("breachScanner.addSheet.close")});
    addPart(done);
    done->setFocus();
}

void MacBreachAddEmailPage::refresh()
{
    if (m_sent || !m_send)
        return;
    const bool saving = m_store && m_store->isSaving();
    m_send->setWorking(saving);
    // Only blank text or a running save disables the button. A malformed address leaves it
    // enabled, so that pressing it can explain what is wrong.
    m_send->setEnabled(!trimmed(email()).isEmpty() && !saving);
    const std::optional<qint64> room = m_store ? roomLeft(*m_store) : std::nullopt;
    m_more->setVisible(room.has_value());
    if (room) {
        m_more->setText(BreachText::format(QStringLiteral("p15AddMore"), QList<qint64> {*room}));
        m_more->setAccessibleName(m_more->text());
    }
}

void MacBreachAddEmailPage::setRefusal(std::optional<QString> refusal)
{
    m_refusal = std::move(refusal);
    if (!m_notice)
        return;
    m_notice->setNotice(std::nullopt, m_refusal);
    m_notice->setAccessibleName(m_refusal.value_or(QString()));
}

void MacBreachAddEmailPage::send()
{
    const QString address = trimmed(email());
    // Return gets here without the button, so its disabled state is not enough and the same
    // conditions are tested again.
    if (m_sent || address.isEmpty() || !m_store || m_store->isSaving())
        return;
    if (!isValid(address)) {
        setRefusal(BreachText::refusal(QStringLiteral("invalid"), std::nullopt));
        return;
    }
    sendAddress(address);
}

QCoro::Task<> MacBreachAddEmailPage::sendAddress(QString address)
{
    // The page may be destroyed during the wait, so no member is touched afterwards until self is
    // checked. The address is taken by value because the caller's local string is gone by then.
    QPointer<MacBreachAddEmailPage> self(this);
    const std::optional<BreachScannerError> error = co_await m_store->addEmail(address);
    if (!self)
        co_return;
    if (!error) {
        m_sent = true;
        buildSent();
        co_return;
    }
    // Only a refusal carries a code and a retry time of its own; other errors share the
    // "unavailable" wording. The typed text stays for another try.
    if (error->kind == BreachScannerError::Kind::refused)
        setRefusal(BreachText::refusal(error->code, error->retryAt));
    else
        setRefusal(BreachText::refusal(QStringLiteral("unavailable"), std::nullopt));
}

void MacBreachAddEmailPage::showEvent(QShowEvent* event)
{
    MacAccountSheet::showEvent(event);
    if (m_field)
        m_field->setFocus();
}
