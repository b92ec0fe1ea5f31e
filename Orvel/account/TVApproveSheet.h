#pragma once

#include "AccountStepSheet.h"

#include <QPointer>

#include <optional>

class DeviceApproveModel;

// The sheet that approves a television's sign-in by the code it shows, over the approval model:
// the code (normalised as it is typed), the device that asked with approve and deny, the
// result, and a second factor when the service asks for one.
class TVApproveSheet : public AccountStepSheet {
    Q_OBJECT
public:
    // The longest code the field keeps: eight characters and the dash.
    static constexpr int kMaxCodeLength = 9;

    TVApproveSheet(MacTheme& theme, DeviceApproveModel& model, std::function<void()> close, QWidget* parent = nullptr);

    // Why the field cannot keep all of what was typed or pasted into it, if it cannot: a
    // character no code has, or more than a code holds.
    static std::optional<QString> codeRefusal(const QString& entered);

private:
    void buildStep() override;
    void showNotice();
    void normalizeCode();

    QPointer<DeviceApproveModel> m_model;
    std::function<void()> m_close;
};
