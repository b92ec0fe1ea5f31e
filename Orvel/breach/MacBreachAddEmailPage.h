#pragma once

#include "account/MacAccountSheet.h"

#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class BreachScannerStore;
class MacSheetField;
class SheetNotice;
class SheetParagraph;
class SheetPrimaryButton;

// Adds an address to the breach scanner's watch: the user types it, the page checks its shape
// and asks the service to mail a confirmation link; a refusal shows in words under the field,
// and once the link is sent a short note and a close button remain. The typed text is never
// changed by the page; what is sent is trimmed of blanks at both ends.
class MacBreachAddEmailPage : public MacAccountSheet {
    Q_OBJECT
public:
    MacBreachAddEmailPage(BreachScannerStore& store, MacTheme& theme, std::function<void()> close, QWidget* parent = nullptr);

    // The shape of an address: one "@" with something before it, a "." after it, and no blank.
    static bool isValid(const QString& trimmed);
    static QString trimmed(const QString& email) { return email.trimmed(); }
    // The room left for more addresses, as the footnote counts it; none without a report.
    static std::optional<qint64> roomLeft(const BreachScannerStore& store);

    QString email() const;
    bool isSent() const { return m_sent; }
    const std::optional<QString>& refusal() const { return m_refusal; }
    MacSheetField* field() const { return m_field; }
    SheetPrimaryButton* sendButton() const { return m_send; }

    // Send: Return in the field, or the send button.
    void send();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> sendAddress(QString address);
    void buildEditing();
    void buildSent();
    void refresh();
    void setRefusal(std::optional<QString> refusal);

    QPointer<BreachScannerStore> m_store;
    MacTheme& m_pageTheme;
    std::function<void()> m_close;
    bool m_sent = false;
    std::optional<QString> m_refusal;
    MacSheetField* m_field = nullptr;
    SheetNotice* m_notice = nullptr;
    SheetPrimaryButton* m_send = nullptr;
    SheetParagraph* m_more = nullptr;
};
