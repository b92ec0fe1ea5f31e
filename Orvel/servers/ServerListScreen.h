#pragma once

#include "app/ServerRow.h"
#include "catalogue/DedicatedIP.h"
#include "ui/CornerInsets.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AppModel;
class DedicatedRowView;
class InAppMessageCards;
class InAppMessages;
class IPChangeButton;
class MacTheme;
class QLabel;
class QVBoxLayout;
class ServerListScroll;
class ServerRowView;

namespace design {
class DriftingMeshBackground;
}

namespace ui {
class AlertPresenter;
class MacSearchField;
class RoundCloseButton;
class Spinner;
class StyledButton;
}

// The page on which the user picks where to connect: a search bar, the in-app message cards
// (while nothing is searched for), the account's dedicated IPs and personal servers (each with
// its address-change control), the favourites, all servers, and a closing line that tells why
// nothing is listed (no match, loading, or the catalogue unavailable, with a retry). Picking a
// row selects it in the model and closes the page; a pending dedicated entry is handed to the
// model's pending explanation and the page stays. Shown, it asks the catalogue for a refresh.
// Only the rows near the part of the page in view have views (ServerRowStack), placed by the
// page's own scroll pane for any length of list (ServerListScroll); a search over a large
// catalogue runs on a pool thread, and a result that a newer query overtook is dropped.
// The rows follow the pointer as they move under it: the page keeps where the pointer last was
// from the mouse events it sees (asking the display for it would cost a round trip a frame).
class ServerListScreen final : public QWidget {
    Q_OBJECT
public:
    using URLOpener = std::function<void(const QUrl&)>;

    static constexpr int kScrollEndMs = 250;
    static constexpr int kColumnWidth = 250;
    // From this many servers a search runs off the GUI thread; below, a thread's hop costs more
    // than the search.
    static constexpr int kOffThreadRows = 5000;

    // The rows a query shows, in the model's order, one per address. The test is a
    // case-insensitive substring test; accents count, blanks count, and an empty query shows
    // everything.
    static bool matches(const QString& text, const QString& query);
    static QList<DedicatedIP> shownDedicated(const QList<DedicatedIP>& entries, const QString& query);
    static QList<ServerRow> shownFavourites(const QList<ServerRow>& rows, const QString& query);
    static QList<ServerRow> shownServers(const QList<ServerRow>& rows, const QString& query);
    // The same as positions: of each address its first row, and of the positions `among` those
    // whose row the query shows.
    static QList<int> firstOfEachAddress(const QList<ServerRow>& rows);
    static QList<int> matching(const QList<ServerRow>& rows, const QList<int>& among, const QString& query);

    ServerListScreen(AppModel& model, MacTheme& theme, ui::AlertPresenter& alerts, URLOpener openURL,
                     std::function<void()> onClose, QWidget* parent = nullptr);
    ~ServerListScreen() override;

    void setCornerInsets(const ui::CornerInsets& insets);
    // Shows the store's cards under the search bar while nothing is searched for; none until then.
    void showMessages(InAppMessages& store);
    InAppMessageCards* messageCards() const { return m_messages; }

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    bool isScrolling() const { return m_scrolling; }
    // A search runs off the GUI thread; the rows shown are still those of the query before.
    bool isSearching() const { return m_filterGeneration != m_shownGeneration; }

    // The views of the page, for tests and pictures.
    ui::MacSearchField* searchField() const { return m_search; }
    ServerListScroll* scrollView() const { return m_scroll; }
    ui::StyledButton* retryButton() const { return m_retry; }
    QLabel* closingLine() const { return m_noMatch; }
    QLabel* loadStateLine() const { return m_loadLine; }
    QLabel* dedicatedTitle() const { return m_dedicatedTitle; }
    // The catalogue rows the all-servers section shows, in order, built or not.
    QList<ServerRow> shownServerList() const;
    // The rows now shown, in order; of the catalogue's sections only the rows built near the view.
    QList<DedicatedRowView*> shownDedicatedRows() const;
    QList<ServerRowView*> shownFavouriteRows() const;
    QList<ServerRowView*> shownServerRows() const;
    IPChangeButton* changeButton(const QString& entryId) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Section;
    struct DedicatedItem {
        QWidget* cell = nullptr;
        DedicatedRowView* row = nullptr;
        IPChangeButton* change = nullptr;
    };

    static QList<ServerRowView*> shownRows(const Section& section);
    void buildSearchBar(QVBoxLayout* column);
    void syncServers();
    void syncFavourites();
    void syncDedicated();
    void applyQuery(bool now = false);
    void applySections();
    void applyClosingLine();
    void filterServers(bool now);
    void showServers(quint64 generation, const QList<int>& firsts, const QList<int>& shown);
    void contentPlaced();
    void trackPointer(QObject* watched, QEvent* event);
    void placeCardsInTabOrder();
    void applyCurrent();
    void applyLoadState();
    void applyScheme();
    void refreshCatalogue(bool force);
    void applyLeadingInset();
    void setScrolling(bool scrolling);
    void selectDedicated(const QString& id);
    static QCoro::Task<> filterOffThread(QPointer<ServerListScreen> page, quint64 generation, QList<ServerRow> rows,
                                         std::optional<QList<int>> firsts, QString query);

    AppModel& m_model;
    MacTheme& m_theme;
    ui::AlertPresenter& m_alerts;
    URLOpener m_openURL;
    std::function<void()> m_onClose;
    QString m_query;
    ui::CornerInsets m_insets;
    bool m_scrolling = false;
    bool m_monitoring = false;
    quint64 m_scrollGeneration = 0;
    quint64 m_filterGeneration = 0;
    quint64 m_shownGeneration = 0;
    int m_dedicatedShown = 0;
    std::optional<QPoint> m_pointer; // in the window's coordinates

    design::DriftingMeshBackground* m_background;
    ServerListScroll* m_scroll;
    QWidget* m_column; // the head of the scrolled content: everything above the all-servers rows
    QWidget* m_foot;
    ui::RoundCloseButton* m_close;
    QWidget* m_closeBar;
    QWidget* m_topSpace;
    QWidget* m_searchBar;
    ui::MacSearchField* m_search;
    QWidget* m_clear;
    QWidget* m_magnifier;
    QWidget* m_messageSlot;
    InAppMessageCards* m_messages = nullptr;
    QWidget* m_dedicatedSection;
    QLabel* m_dedicatedTitle;
    QLabel* m_dedicatedLine;
    QVBoxLayout* m_dedicatedRows;
    QWidget* m_dedicatedSeparator;
    std::unique_ptr<Section> m_favourites;
    QWidget* m_favouritesSeparator;
    std::unique_ptr<Section> m_all;
    QLabel* m_noMatch;
    QWidget* m_loadBlock;
    QLabel* m_loadLine;
    ui::StyledButton* m_retry;
    ui::Spinner* m_retrySpinner;
    QList<QLabel*> m_sectionTitles;
    QList<QWidget*> m_separators;

    QList<DedicatedIP> m_dedicatedEntries;
    QHash<QString, DedicatedItem> m_dedicatedItems;
};
