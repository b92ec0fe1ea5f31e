#pragma once

#include "api/Response.h"
#include "ultra/UltraMembership.h"
#include "ultra/UltraServerPage.h"
#include "ultra/UltraService.h"
#include "ultra/UltraTunnelKeys.h"
#include "ultra/UltraText.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class UltraAccount;

// The view model behind every card and sub-page of one personal server: it mirrors the
// membership and tunnel keys of its account, loads the server page and runs the owner's and the
// member's actions through the service, turning each outcome into a text for the pages.
//
// Two process-wide instances: `shared` (the user's own server) and `seat` (a server shared with
// the user). Lives on the GUI thread; actions may overlap, each acting on its own reply.
class UltraModel : public QObject {
    Q_OBJECT

public:
    using ServiceProvider = std::function<UltraService&()>;
    using AccountProvider = std::function<UltraAccount&()>;

    // What became of a server name pushed to the service.
    struct ServerNameOutcome {
        enum class Kind { sent, refused, unsent };
        Kind kind = Kind::unsent;
        QString text; // refused only

        static ServerNameOutcome sent() { return {Kind::sent, {}}; }
        static ServerNameOutcome refused(QString text) { return {Kind::refused, std::move(text)}; }
        static ServerNameOutcome unsent() { return {Kind::unsent, {}}; }
        bool operator==(const ServerNameOutcome&) const = default;
    };

    // Both providers are called anew for every use. The account's current membership and keys
    // are taken at once; its later changes (and, first, its current values) arrive queued.
    UltraModel(ServiceProvider service, AccountProvider account, QObject* parent = nullptr);

    // Created on first use over LiveUltraService and UltraAccount of the same role.
    static UltraModel& shared();
    static UltraModel& seat();

    UltraService& service() const { return m_service(); }
    UltraAccount& account() const { return m_account(); }

    const std::optional<UltraMembership>& membership() const { return m_membership; }
    const std::optional<UltraServerPage>& page() const { return m_page; }
    const std::optional<UltraTunnelKeys>& keys() const { return m_keys; }
    bool isLoading() const { return m_loading > 0; }
    // The text of the last failed published action; none after a successful one.
    const std::optional<QString>& message() const { return m_message; }
    // Pages clear the text once they showed it.
    void setMessage(const std::optional<QString>& message);

    bool isOwner() const { return m_membership && m_membership->role == UltraMembership::Role::owner; }
    bool isMember() const { return m_membership && m_membership->role == UltraMembership::Role::member; }
    // The page's users, the user's own entries first, each group in page order.
    QList<UltraUser> sortedUsers() const;
    std::optional<UltraUser> you() const;

    // Reloads the page; nothing without a membership. A failure keeps the old page silently, and
    // a page that arrives after the membership went away or changed server is dropped.
    QCoro::Task<> refresh();

    // Published actions: their outcome text becomes message().
    QCoro::Task<> resend(UltraInvite invite);
    QCoro::Task<> cancel(UltraInvite invite);
    QCoro::Task<> remove(UltraUser user);
    QCoro::Task<> close(UltraPort port);
    // The switch moves at once; when the service does not take the change it moves back.
    QCoro::Task<> setP2P(bool on);
    QCoro::Task<> setThreatProtection(bool on);

    // Actions that hand their outcome text to the caller instead.
    QCoro::Task<std::optional<QString>> invite(QString email, QString name);
    QCoro::Task<std::optional<QString>> leave();
    // Sent without blanks and tabs at either end; the page shows the name once the service took it.
    QCoro::Task<std::optional<QString>> setOwnerName(QString name);
    // Sent as given; neither message() nor the page change.
    QCoro::Task<ServerNameOutcome> setServerName(QString name);

    // The text for a service result: none for a success (after the page was reloaded), the
    // refusal's own description, or a fixed text.
    template <typename T>
    QCoro::Task<std::optional<QString>> messageFor(const Response<T>& result)
    {
        return settle(failureText(result));
    }
    // None for a success, else the text that stands for the failure.
    template <typename T>
    static std::optional<QString> failureText(const Response<T>& result)
    {
        using Case = typename Response<T>::Case;
        switch (result.kind()) {
        case Case::success:
            return std::nullopt;
        case Case::refused:
            return result.refusal().description.isEmpty() ? UltraText::somethingWrong() : result.refusal().description;
        case Case::noConnection:
            return UltraText::noConnection();
        default:
            return UltraText::somethingWrong();
        }
    }

    // Day and abbreviated month of a "yyyy-MM-dd" date, in the user's locale and its order.
    static std::optional<QString> shortDate(const std::optional<QString>& text);

Q_SIGNALS:
    void membershipChanged();
    void pageChanged();
    void keysChanged();
    void isLoadingChanged();
    void messageChanged();

private:
    void deliverMembership(const std::optional<UltraMembership>& membership);
    void deliverKeys(const std::optional<UltraTunnelKeys>& keys);
    void setPage(const std::optional<UltraServerPage>& page);
    // Reloads after a success (none); hands a failure's text back.
    QCoro::Task<std::optional<QString>> settle(std::optional<QString> failure);
    template <typename T>
    QCoro::Task<> publish(QCoro::Task<Response<T>> call);
    // A switch of the page: set now, put back when the service refuses the change.
    QCoro::Task<> setSwitch(bool UltraServerPage::*field, int* latest, bool on, std::optional<bool> p2p,
                            std::optional<bool> threatProtection);

    ServiceProvider m_service;
    AccountProvider m_account;
    std::optional<UltraMembership> m_membership;
    std::optional<UltraServerPage> m_page;
    std::optional<UltraTunnelKeys> m_keys;
    int m_loading = 0;
    std::optional<QString> m_message;
    // Moves whenever the membership goes away or names another server: older pages are stale.
    quint64 m_generation = 0;
    int m_p2pCall = 0;
    int m_threatCall = 0;
};
