#pragma once

#include "MacAccountSheet.h"
#include "SheetParts.h"

#include <accounts/AccountFlow.h>

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QShortcut;
class TwoFactorPromptModel;

namespace ui {
class AlertPresenter;
}

// An account sheet that shows one step of a flow model at a time (the mailed-code sign-in, the
// change of e-mail, the television approval). A subclass builds the parts of the current step;
// the sheet keeps the notice line under them, disables everything while the model works (the
// busy buttons keep their spinner), binds the fields to the model and gives the step's field the
// keyboard focus when it appears and after each request. Return presses the step's first primary
// button: through the field's own submit where the step has a field, else from anywhere in it.
class AccountStepSheet : public MacAccountSheet {
    Q_OBJECT
public:
    // The alerts go to the presenter given, else to the app's dialogs.
    AccountStepSheet(MacTheme& theme, std::function<void()> close, ui::AlertPresenter* alerts, QWidget* parent = nullptr);
    ~AccountStepSheet() override;

    SheetNotice* notice() const { return m_notice; }
    // The field of the step shown now, if it has one.
    MacSheetField* stepField() const { return m_stepField; }

protected:
    // Adds the parts of the step shown now.
    virtual void buildStep() = 0;

    // Follows an account flow model (the mailed-code sign-in, the change of e-mail): its step and
    // prompt rebuild the sheet, its busy flag, notice, fields and the did-you-mean question show.
    // The subclass builds the first step itself once it is constructed.
    template <typename Model>
    void followFlow(Model& model)
    {
        const QPointer<Model> flow(&model);
        connect(&model, &Model::stepChanged, this, &AccountStepSheet::rebuild);
        connect(&model, &AccountFlow::twoFactorChanged, this, &AccountStepSheet::rebuild);
        connect(&model, &AccountFlow::isWorkingChanged, this, [this, flow] {
            if (flow)
                setWorking(flow->isWorking());
        });
        connect(&model, &AccountFlow::noticeChanged, this, [this, flow] {
            if (flow)
                showFlowNotice(*flow);
        });
        connect(&model, &AccountFlow::codeChanged, this, &AccountStepSheet::refresh);
        connect(&model, &AccountFlow::canSubmitCodeChanged, this, &AccountStepSheet::refresh);
        connect(&model, &Model::emailSuggestionChanged, this, [this, flow] {
            if (!flow || !flow->emailSuggestion())
                return;
            askSuggestion(*flow->emailSuggestion(), [flow] { if (flow) flow->acceptSuggestion(); },
                          [flow] { if (flow) flow->declineSuggestion(); });
        });
        showFlowNotice(model);
        setWorking(model.isWorking());
    }
    // The flow's notice under the step; only a resent code is good news.
    void showFlowNotice(const AccountFlow& flow);

    // Builds the current step afresh; subclasses call it when the model's step changes.
    void rebuild();
    // Brings fields, button states and the busy state up to the model's.
    void refresh();
    void setWorking(bool working);
    void setNotice(const std::optional<QString>& key, const std::optional<QString>& serverText, bool isGood);

    // Parts of a step, added to the column in order.
    void addTitle(const QString& key);
    void addParagraph(const QString& text);
    // The step's field, showing value() and handing each edit to edited; Return runs submit.
    MacSheetField* addField(const QString& placeholder, MacSheetField::Options options, std::function<QString()> value,
                            std::function<void(const QString&)> edited, std::function<void()> submit);
    // A primary button; it shows the spinner while the model works unless it never does (busy
    // false), and is enabled only while enabledWhen answers true, when given.
    SheetPrimaryButton* addPrimary(const QString& key, std::function<void()> action, bool busy = true,
                                   std::function<bool()> enabledWhen = {});
    SheetSecondaryButton* addSecondary(const QString& key, std::function<void()> action);
    // The two-factor code view over the prompt; nothing without one.
    void addTwoFactor(TwoFactorPromptModel* prompt);

    // Asks whether the suggested address was meant: yes accepts, no declines.
    void askSuggestion(const QString& suggestion, std::function<void()> accept, std::function<void()> decline);

    void showEvent(QShowEvent* event) override;

    MacTheme& theme() const { return m_sheetTheme; }

private:
    struct BoundField {
        QPointer<MacSheetField> field;
        std::function<QString()> value;
    };
    struct GatedButton {
        QPointer<SheetPrimaryButton> button;
        bool busy = true;
        std::function<bool()> enabledWhen;
    };

    void focusStepField();
    void pressDefault();

    MacTheme& m_sheetTheme;
    ui::AlertPresenter* m_alerts;
    std::unique_ptr<ui::AlertPresenter> m_dialogs;
    bool m_working = false;
    SheetNotice* m_notice = nullptr;
    std::optional<QString> m_noticeKey;
    std::optional<QString> m_noticeText;
    bool m_noticeGood = false;
    QPointer<MacSheetField> m_stepField;
    QList<BoundField> m_fields;
    QList<GatedButton> m_buttons;
    QList<QShortcut*> m_returnKeys; // the step's first primary button, in a step without a field
};
