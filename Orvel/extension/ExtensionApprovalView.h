#pragma once

#include "extension/SystemExtensionActivator.h"

#include <Taxonomy.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class MacTheme;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace ui {
class FitLabel;
class StyledButton;
}

// The full-window panel shown while the system waits for the user to allow the tunnel extension:
// what to do, a button that shows where to do it, and a cancel button that drops the connect and
// stops waiting. In every other state of the activator the view is hidden. Placed in a window, it
// covers the whole window above the other content.
class ExtensionApprovalView final : public QWidget {
    Q_OBJECT
public:
    // The model is the central model, or anything that disconnects with a reason.
    template <typename Model>
    ExtensionApprovalView(Model& model, MacTheme& theme, SystemExtensionActivator& activator, QWidget* parent = nullptr)
        : ExtensionApprovalView(
            [m = &model] { m->disconnect(analytics::DisconnectReason::user); }, theme, activator, parent)
    {
    }
    ExtensionApprovalView(std::function<void()> disconnectModel, MacTheme& theme, SystemExtensionActivator& activator,
                          QWidget* parent = nullptr);
    ~ExtensionApprovalView() override;

    // Whether the panel shows in a state of the activator.
    static bool showsPanel(const SystemExtensionActivator::State& state);

    static constexpr int fadeMs = 350;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyState(const SystemExtensionActivator::State& state);
    void applyScheme();
    void openSettings();
    void cancel();
    void fillParent();

    std::function<void()> m_disconnectModel;
    QPointer<MacTheme> m_theme;
    QPointer<SystemExtensionActivator> m_activator;
    QLabel* m_title;
    ui::FitLabel* m_body;
    ui::StyledButton* m_openSettings;
    ui::StyledButton* m_cancel;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    bool m_shown = false;
};
