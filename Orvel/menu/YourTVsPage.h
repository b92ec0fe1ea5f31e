#pragma once

#include "menu/MenuSubPage.h"

#include "devices/YourTVs.h"

#include <QPointer>

class MacTheme;
class QLabel;

namespace ui {
class AlertPresenter;
class MenuCard;
}

// The menu's page of the televisions signed in to the account, over its model: a spinner while
// the first list loads, a try-again row when it failed, the empty text, or one row per television
// (name, platform, last seen) with its sign-out button; the model's notice in red below the card.
// Signing one out asks first, with a destructive button; however the question is closed, the
// model hears cancelSignOut() (after the button's own action). While a sign-out runs the list
// cannot be used, but the back button still works. Each time the page is shown (and not drawn as
// a still picture) it loads the list.
class YourTVsPage : public MenuSubPage {
    Q_OBJECT
public:
    static constexpr int kMinimumStateHeight = 52;

    // The page keeps the model (it becomes the model's parent).
    YourTVsPage(MacTheme& theme, YourTVsModel* model, ui::AlertPresenter& alerts, std::function<void()> onBack,
                QWidget* parent = nullptr);

    YourTVsModel* model() const { return m_model; }
    ui::MenuCard* card() const { return m_card; }
    QLabel* notice() const { return m_notice; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void showNotice();
    void askToConfirm();

    MacTheme& m_theme;
    QPointer<YourTVsModel> m_model;
    ui::AlertPresenter& m_alerts;
    ui::MenuCard* m_card;
    QPointer<QWidget> m_cardContent;
    QLabel* m_notice;
    bool m_asking = false;
};
