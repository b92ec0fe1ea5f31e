#pragma once

#include <QPointer>
#include <QWidget>

class MacSheetField;
class MacTheme;
class SheetNotice;
class SheetPrimaryButton;
class TwoFactorPromptModel;

// Asks for a two-factor code on behalf of a prompt model: the code field is bound to the model's
// code, Return and the button submit it, and the model's notice is shown below (the service's own
// text as plain text for a closed account). Everything is disabled while the model works; the
// code field takes the focus when the view appears.
class MacTwoFactorView : public QWidget {
    Q_OBJECT
public:
    MacTwoFactorView(MacTheme& theme, TwoFactorPromptModel& model, QWidget* parent = nullptr);

    MacSheetField* codeField() const { return m_field; }
    SheetPrimaryButton* submitButton() const { return m_submit; }
    SheetNotice* notice() const { return m_notice; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    QPointer<TwoFactorPromptModel> m_model;
    MacSheetField* m_field;
    SheetPrimaryButton* m_submit;
    SheetNotice* m_notice;
};
