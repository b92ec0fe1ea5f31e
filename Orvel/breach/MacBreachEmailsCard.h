#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class MacTheme;

// The watched addresses of the account: one row per address with its status line (a waiting
// address offers to send its confirmation mail again), then a row to add another address while
// the plan leaves room, else a note saying it does not. A row opens its address; its context
// menu removes it, except the sign-in address. The card keeps no state and calls no service:
// every choice leaves through a callback. Its fill and border fade out over the last 100 points.
class MacBreachEmailsCard : public QWidget {
    Q_OBJECT
public:
    using AddressAction = std::function<void(const QString& email)>;

    static constexpr qreal kRadius = 20;
    static constexpr qreal kFade = 100;

    MacBreachEmailsCard(const BreachReport& report, const BreachPalette& palette, MacTheme& theme, AddressAction onOpen,
                        std::function<void()> onAdd, AddressAction onResend, AddressAction onRemove, QWidget* parent = nullptr);

    // The plan leaves room for another address.
    static bool hasRoom(const BreachReport& report);
    // The confirmation mail may be sent again at now.
    static bool canResend(const BreachReport::Address& address, const QDateTime& now);
    // The status line's text for an address; empty for none.
    static QString statusText(const BreachReport::Address& address);
    // The row's context menu: "Remove", except for the sign-in address.
    static bool isRemovable(const BreachReport::Address& address) { return address.kind != QLatin1String("login"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* addressRow(const BreachReport::Address& address, bool hairline);
    QWidget* statusLine(const BreachReport::Address& address);

    BreachPalette m_palette;
    MacTheme& m_theme;
    AddressAction m_onOpen;
    std::function<void()> m_onAdd;
    AddressAction m_onResend;
    AddressAction m_onRemove;
};
