#pragma once

#include "catalogue/DedicatedIP.h"
#include "ui/CornerInsets.h"
#include "ultra/MyServerSubpage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppModel;
class MacTheme;
class MacUltraOwnerCards;
class MacUltraPendingCard;
class MacUltraSeatCards;
class PersonalServerNames;
class PersonalServerRow;
class QVBoxLayout;
class UltraModel;

namespace ui {
class AlertPresenter;
class SnapshotScroll;
class Tween;
}

// What the My Server page needs besides the app model and the theme; the app's own by default.
struct MyServerPageOptions {
    ui::AlertPresenter* alerts = nullptr; // the app's dialogs when none
    UltraModel* owner = nullptr;          // UltraModel::shared() when none
    UltraModel* seat = nullptr;           // UltraModel::seat() when none
    PersonalServerNames* names = nullptr; // PersonalServerNames::shared() when none
    // The account-status request sent after leaving a shared server; the API client's when empty.
    std::function<void(QString username, QString password)> accountStatus;
    // The process's launch arguments; under "-uiTesting" leaving asks for no account status.
    QStringList launchArguments = QCoreApplication::arguments();
};

// The My Server tab: the account's dedicated IPs and personal servers as cards, own entries
// first (the owner's management cards under them), then the servers others share with the user
// (the member's cards under them). The management sub-pages open over the list on a stack the
// page keeps; only the top one shows, sliding in from the trailing edge. The page also holds the
// rename dialog of its rows, the dialog of a refused rename, and what happens after leaving a
// shared server.
class MyServerPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 220;
    static constexpr int kCopiedMs = 1500;

    using Options = MyServerPageOptions;

    // Where a personal server is: "<owner>'s server" when it names its owner, else its city.
    static QString locationLine(const DedicatedIP& entry);
    // The line under a row's name: a shared server's city, the entry's status note, nothing for a
    // personal server, else when a dedicated IP renews (or that it is active).
    static std::optional<QString> noteLine(const DedicatedIP& entry, const QDateTime& now);

    MyServerPage(AppModel& model, MacTheme& theme, std::function<void()> onSelected, Options options = {},
                 QList<MyServerSubpage> path = {}, QWidget* parent = nullptr);
    ~MyServerPage() override;

    // The sub-page stack.
    const QList<MyServerSubpage>& path() const { return m_path; }
    void push(const MyServerSubpage& page);
    void pop();
    // The insets of the window's corner, which the sub-pages' back button keeps.
    void setCornerInsets(const ui::CornerInsets& insets);

    // Whether a sub-page covers the list (the menu keeps its own controls out of the way then).
    bool isMenuCovered() const { return !m_path.isEmpty(); }

    // The rows' actions.
    void beginRename(const DedicatedIP& entry);
    void select(const DedicatedIP& entry);
    void copyAddress(const DedicatedIP& entry);
    // After the seat cards' leave succeeded, for the model they were built with.
    void handleLeave(UltraModel* seatCardsModel);
    QCoro::Task<> refreshStatusAfterLeaving();

    // The model of the seat cards: the owner model when it holds a member's seat, else the seat
    // model when it holds a membership, else none.
    UltraModel* seatModel() const;

    std::optional<QString> copiedId() const { return m_copiedId; }
    int revision() const { return m_revision; }
    const std::optional<DedicatedIP>& renaming() const { return m_renaming; }
    QString newName() const { return m_newName; }

    // What the list shows now, in order.
    QList<PersonalServerRow*> rows() const;
    PersonalServerRow* row(const QString& id) const;
    QList<MacUltraPendingCard*> pendingCards() const;
    MacUltraOwnerCards* ownerCards() const;
    MacUltraSeatCards* seatCards() const;
    // The shown sub-page (null on the list).
    QWidget* destination() const { return m_destination; }
    ui::SnapshotScroll* list() const { return m_scroll; }

Q_SIGNALS:
    void coveredChanged(bool covered);
    void pathChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildList();
    // A new, empty body in place of the old one (or at the position when there was none).
    QVBoxLayout* freshBody(QPointer<QWidget>& body, int position);
    void showDestination(bool forward);
    QWidget* makeDestination(const MyServerSubpage& page);
    void placeDestinations();
    void presentRefusal();
    void presentRename();
    void renamed(const QVariant& object);
    void setPath(QList<MyServerSubpage> path, bool forward);
    void ownerMembershipChanged();

    AppModel& m_model;
    MacTheme& m_theme;
    std::function<void()> m_onSelected;
    Options m_options;
    ui::AlertPresenter& m_alerts;
    UltraModel& m_owner;
    UltraModel& m_seat;
    PersonalServerNames& m_names;

    QList<MyServerSubpage> m_path;
    std::optional<DedicatedIP> m_renaming;
    QString m_newName;
    std::optional<QString> m_copiedId;
    QList<QVariant> m_renamedWhileCovered;
    int m_revision = 0;
    bool m_refusalOpen = false;
    std::optional<QString> m_ownerServer; // the owner model's server when last seen
    ui::CornerInsets m_insets;

    ui::SnapshotScroll* m_scroll;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_ownBody;
    QPointer<QWidget> m_sharedBody;
    QPointer<MacUltraOwnerCards> m_ownerCards;
    QPointer<MacUltraSeatCards> m_seatCards;
    QPointer<UltraModel> m_seatCardsModel;
    QList<QPointer<PersonalServerRow>> m_rows;
    QList<QPointer<MacUltraPendingCard>> m_pending;
    QPointer<QWidget> m_destination;
    QPointer<QWidget> m_leaving;
    ui::Tween* m_transition;
};
