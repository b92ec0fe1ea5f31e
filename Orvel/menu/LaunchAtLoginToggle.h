#pragma once

#include "ui/BrandSwitch.h"

#include "platform/LoginItem.h"

class MacTheme;

// The switch that makes Orvel start when the user logs in. The login item's entry is the truth:
// the switch reads it when built and each time it is shown, so an entry removed by hand shows as
// off. Flipping it asks for the entry to be written or removed; when that is refused, the reason
// is logged and the switch goes back to what the entry says.
class LaunchAtLoginToggle final : public ui::BrandSwitch {
    Q_OBJECT
public:
    explicit LaunchAtLoginToggle(MacTheme& theme, QWidget* parent = nullptr);
    // The item of another program or entry (tests).
    LaunchAtLoginToggle(MacTheme& theme, platform::LoginItem item, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readStatus();
    void change(bool on);

    platform::LoginItem m_item;
};
