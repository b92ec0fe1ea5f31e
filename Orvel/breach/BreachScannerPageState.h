#pragma once

#include "BreachReport.h"
#include "BreachScannerError.h"
#include "BreachScannerStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

// What the breach page shows and where the user is on it, apart from any widget: the detail of a
// breach over the add-address page over the scrolling column; in the column, the list of all
// breaches or the overview, for the whole account or for one watched address. Back leaves the
// detail first, then the list, then the address. It also starts the page's store operations and
// turns their failures into the page's notice, so a failed change is never silent while the last
// report stays on screen.
class BreachScannerPageState : public QObject {
    Q_OBJECT
public:
    enum class Section { exposed, todo };

    struct SelectedBreach {
        QString name;
        std::optional<QString> email; // the address the detail is scoped to
        // "name|email", an absent address counting as empty text.
        QString id() const { return name + QLatin1Char('|') + email.value_or(QString()); }
        friend bool operator==(const SelectedBreach&, const SelectedBreach&) = default;
    };

    // What fills the page, in order of precedence.
    enum class Content { detail, addPage, column };
    // What the column's body shows.
    enum class Body { spinner, loadFailed, allBreaches, overview };

    explicit BreachScannerPageState(BreachScannerStore& store, QObject* parent = nullptr);

    BreachScannerStore& store() const { return *m_store; }

    bool showsAll() const { return m_showsAll; }
    const std::optional<Section>& openSection() const { return m_openSection; }
    const std::optional<SelectedBreach>& selected() const { return m_selected; }
    const std::optional<QString>& focusedEmail() const { return m_focusedEmail; }
    bool showsAddPage() const { return m_showsAddPage; }
    const std::optional<QString>& removing() const { return m_removing; }
    // The failure of the user's last change, in words; none once dismissed.
    const std::optional<QString>& notice() const { return m_notice; }

    Content content() const;
    Body body() const;
    // The held report, scoped to the open address when the account watches several.
    std::optional<BreachReport> shownReport() const;
    bool listsSeveralAddresses() const;
    bool showsBack() const;
    // The back button: shown, and known by which identifier.
    bool showsBackButton() const { return showsBack() && !m_showsAddPage; }
    QString backIdentifier() const;
    // None while no report is held.
    std::optional<bool> hasRoomForAddress() const;
    // The open address may be removed from its sub-page (it is watched and not the sign-in one).
    bool showsRemoveButton() const;
    // The watched-address card and the settings card belong to the account's overview.
    bool showsAccountCards() const { return !m_focusedEmail.has_value(); }

    // Navigation.
    void goBack();
    void showBreach(const BreachReport::Breach& breach);
    void closeBreach();
    void openAddress(const QString& email);
    void setShowsAddPage(bool shows);
    void showAllBreaches();
    void toggle(Section section);
    void askToRemove(const QString& email);
    void cancelRemove();
    void openAddPageIfRequested();
    void dropFocusIfAddressGone(const std::optional<QStringList>& addresses);
    void dismissNotice();

    // The page's store operations; none is awaited by the page, each finishes against the store.
    QCoro::Task<> load();
    QCoro::Task<> checkNow();
    QCoro::Task<> setEnabled(bool on);
    QCoro::Task<> setEmailAlerts(bool on);
    QCoro::Task<> markReviewed(BreachReport::Breach breach);
    // Every breach, of the open address when one is open.
    QCoro::Task<> markAllReviewed();
    QCoro::Task<> resendAddress(QString email);
    // The confirmed removal; back to the overview once the address is gone.
    QCoro::Task<> removeAddress(std::optional<QString> email);

    // The notice for a failed operation.
    static QString noticeText(BreachScannerStore::Operation operation, const BreachScannerError& error);

    // How long the animated changes take (ease in and out).
    static constexpr int kAnimationMs = 250;

Q_SIGNALS:
    // Any of the values above changed (the store's changes included).
    void changed();
    // Comes just before a changed() that is drawn as an animation: a section, the list of all
    // breaches or an address opening or closing.
    void animating();

private:
    void changedAnimated();
    void storeChanged();
    void setNotice(std::optional<QString> notice);

    QPointer<BreachScannerStore> m_store;
    bool m_showsAll = false;
    std::optional<Section> m_openSection;
    std::optional<SelectedBreach> m_selected;
    std::optional<QString> m_focusedEmail;
    bool m_showsAddPage = false;
    std::optional<QString> m_removing;
    std::optional<QString> m_notice;
    bool m_hadReport = false;
};
