#pragma once

#include "catalogue/DedicatedIP.h"
#include "ultra/PersonalVPNIPChange.h"

#include <QAbstractButton>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class IPChangeArrow;
class MacTheme;

namespace ui {
class AlertPresenter;
}

// The round control beside a dedicated entry that moves it to a new public address: asks the
// service what that costs, asks the user to confirm (free or paid), orders the change and
// explains every refusal, offering the service's client area where the user can fix it. Busy
// (disabled, arrow turning) while a request runs, once a change was ordered, and while the
// account reports the entry changing; an ordered change is over once the account reports the
// entry changing and then no longer, or with another address.
class IPChangeButton final : public QAbstractButton {
    Q_OBJECT
public:
    using Failure = PersonalVPNIPChange::Failure;
    using Quote = PersonalVPNIPChange::Quote;
    using URLOpener = std::function<void(const QUrl&)>;

    struct Notice {
        enum class Kind { noCard, declined, unavailable, failed };
        Kind kind = Kind::failed;
        std::optional<QString> price; // noCard only
        QUrl url;                     // noCard and declined
        bool operator==(const Notice&) const = default;
    };

    static constexpr int kSize = 32;

    // The client area's personal-server page, for refusals that come before any quote.
    static QUrl fallbackPage();

    // Alerts show over the control's window; pages open through openURL.
    IPChangeButton(MacTheme& theme, ui::AlertPresenter& alerts, URLOpener openURL, const DedicatedIP& entry,
                   QWidget* parent = nullptr);

    const DedicatedIP& entry() const { return m_entry; }
    void setEntry(const DedicatedIP& entry);

    bool isBusy() const { return m_requesting || m_requested || m_entry.isChangingIP(); }
    bool isRequesting() const { return m_requesting; }
    bool isRequested() const { return m_requested; }
    const std::optional<Quote>& quote() const { return m_quote; }
    const std::optional<Notice>& notice() const { return m_notice; }
    IPChangeArrow* arrow() const { return m_arrow; }

    // The confirmation's button (also what the alert's confirm button does); nothing without a
    // held quote or while a request runs.
    void confirm();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void press();
    QCoro::Task<> askPrice();
    QCoro::Task<> order();
    void fail(Failure failure);
    void showConfirmation();
    void showNotice(const Notice& notice);
    void openPage(const QUrl& url);
    void setRequesting(bool requesting);
    void setRequested(bool requested);
    void refresh();

    MacTheme& m_theme;
    ui::AlertPresenter& m_alerts;
    URLOpener m_openURL;
    DedicatedIP m_entry;
    std::optional<Quote> m_quote;
    std::optional<Notice> m_notice;
    bool m_requesting = false;
    bool m_requested = false;
    bool m_hovering = false;
    // Since the order: whether the account reported the entry changing, and its address then.
    bool m_sawChanging = false;
    QString m_orderedIP;
    bool m_wasBusy = false;
    IPChangeArrow* m_arrow;
};
