/*
 * Builds the server list page and keeps it in step with the app model: dedicated entries,
 * favourites, all servers and a closing line, filtered by one query. The sync methods take data
 * from the model and must run before applySections, which shows or hides the parts, and
 * filterServers, which picks the catalogue rows. Long catalogues are filtered on a pool thread,
 * and a generation counter drops results that were overtaken. While the page is shown, an
 * application-wide event filter passes pointer and scrolling state to the row stacks.
 */
#include "servers/ServerListScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "messages/InAppMessageCards.h"
#include "servers/DedicatedRowView.h"
#include "servers/IPChangeButton.h"
#include "servers/ServerListScroll.h"
#include "servers/ServerRowStack.h"
#include "servers/ServerRowView.h"
#include "resources/L10n.h"
#include "ui/ActionButtonStyle.h"
#include "ui/ButtonAccessible.h"
#include "ui/Environment.h"
#include "ui/IconButtons.h"
#include "ui/Keys.h"
#include "ui/MacFonts.h"
#include "ui/MacSearchField.h"
#include "ui/Shapes.h"
#include "ui/Spinner.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"
#include "ui/Text.h"

#include <DriftingMeshBackground.h>
#include <Fonts.h>

#include "platform/Clock.h"
#include "platform/Offload.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QThreadPool>
#include <QVBoxLayout>

namespace {

QColor pageText(bool dark)
{
    return dark ? MacTheme::frost() : MacTheme::charcoal();
}

QColor sectionColor(bool dark)
{
    return dark ? QColor(238, 242, 255) : QColor(32, 43, 81);
}

void setTextColor(QLabel* label, const QColor& color)
{
    // The palette is copied, changed in one role and set again; WindowText is the role a label
    // draws its text with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* upperLine(const QString& key, qreal tracking)
{
    QFont font = design::Font::custom(QStringLiteral("Oswald-Light"), 14);
    if (tracking > 0)
        font = ui::tracked(font, tracking);
    QLabel* label = ui::plainLabel(L10n(key).toUpper(), font);
    // The drawn text is upper case while the accessible name keeps the string's own case, so code
    // that changes the text later has to set both.
    label->setAccessibleName(L10n(key));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A filled capsule of a fixed size: the search bar's ground and the section separators. The
// search bar rings itself while its field has the keyboard focus.
class Capsule final : public QWidget {
public:
    Capsule(QSize size, QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(size); }
    QColor fill;
    std::optional<QColor> edge;
    // Not owned. The capsule gets no event when this widget gains or loses focus; the page's event
    // filter asks for the repaint.
    const QWidget* focusOf = nullptr;
    bool dark = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ui::Shape shape = ui::Shape::capsule(QRectF(rect()));
        painter.fillPath(shape.path(), fill);
        if (edge)
            ui::strokeInside(painter, shape, QPen(*edge, 1));
        if (focusOf && focusOf->hasFocus())
            ui::drawFocusRing(painter, shape.path(), dark);
    }
};

// A symbol drawn in a fixed frame.
class SymbolView final : public QWidget {
public:
    SymbolView(const QString& name, QSize size, QWidget* parent = nullptr) : QWidget(parent), m_name(name)
    {
        setFixedSize(size);
        // Clicks on the symbol go to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::Symbols::shared().draw(painter, m_name, QRectF(rect()), color);
    }

private:
    QString m_name;
};

// The search field's clear button: a grey circled cross.
class ClearButton final : public QAbstractButton {
public:
    explicit ClearButton(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        ui::ButtonAccessible::install();
        setFixedSize(18, 18);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::ArrowCursor);
        setAccessibleName(L10n(QStringLiteral("searchClear")));
        setToolTip(accessibleName());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor gray = MacTheme::gray();
        // The cross turns fainter while it is pressed.
        gray.setAlphaF(isDown() ? 0.4f : 0.6f);
        ui::Symbols::shared().draw(painter, QStringLiteral("xmark.circle.fill"), QRectF(1, 1, 16, 16), gray);
        if (hasFocus())
            ui::drawFocusRing(painter, ui::Shape::ellipse(QRectF(rect())).path(), dark);
    }

public:
    bool dark = false;
};

// The catalogue outlives the page; nothing here waits for the answer.
QCoro::Task<> refreshInBackground(ServerListRefreshing& refresher, bool force)
{
    co_await refresher.refreshServerList(force);
}

} // namespace

// A section of catalogue rows: its title and its rows, of which those near the view are built.
struct ServerListScreen::Section {
    QWidget* box = nullptr;
    QLabel* title = nullptr;
    ServerRowStack* rows = nullptr;
    // The list as the model gives it, duplicates included. The positions in firsts and those
    // handed to the row stack point into this list, so they are valid for this list alone.
    QList<ServerRow> model;
    std::optional<QList<int>> firsts; // firstOfEachAddress of the model, once known
};

bool ServerListScreen::matches(const QString& text, const QString& query)
{
    // Matches anywhere in the text and in either case: "land" finds both Finland and Poland.
    return text.contains(query, Qt::CaseInsensitive);
}

QList<DedicatedIP> ServerListScreen::shownDedicated(const QList<DedicatedIP>& entries, const QString& query)
{
    // applySections applies the same rule to the cells, so a change here has to be made there too.
    if (query.isEmpty())
        return entries;
    QList<DedicatedIP> shown;
    for (const DedicatedIP& entry : entries) {
        if (matches(entry.title(), query) || matches(entry.displayName(), query))
            shown << entry;
    }
    return shown;
}

QList<ServerRow> ServerListScreen::shownFavourites(const QList<ServerRow>& rows, const QString& query)
{
    // A search leaves the favourites out altogether; without one they are reduced to the first row
    // of each address.
    return query.isEmpty() ? shownServers(rows, query) : QList<ServerRow>();
}

QList<ServerRow> ServerListScreen::shownServers(const QList<ServerRow>& rows, const QString& query)
{
    QList<ServerRow> shown;
    // Duplicates are dropped before the query is applied, the same order as in filterServers.
    for (const int i : matching(rows, firstOfEachAddress(rows), query))
        shown << rows.at(i);
    return shown;
}

// Gives positions, not rows, in the list's order: ids A, B, A, C give 0, 1, 3. Positions can be
// kept for the next query, so a keystroke need not look for duplicates again.
QList<int> ServerListScreen::firstOfEachAddress(const QList<ServerRow>& rows)
{
    QList<int> firsts;
    firsts.reserve(rows.size());
    QSet<QString> seen;
    seen.reserve(rows.size());
    for (int i = 0; i < int(rows.size()); ++i) {
        const QString id = rows.at(i).id();
        if (!seen.contains(id)) {
            seen.insert(id);
            firsts << i;
        }
    }
    return firsts;
}

QList<int> ServerListScreen::matching(const QList<ServerRow>& rows, const QList<int>& among, const QString& query)
{
    // Without a query the result is the de-duplicated list itself.
    if (query.isEmpty())
        return among;
    QList<int> shown;
    for (const int i : among) {
        // The query is compared with the country alone. Only positions in among are tested, so a
        // duplicate dropped earlier cannot come back through a match.
        if (matches(rows.at(i).server.country(), query))
            shown << i;
    }
    return shown;
}

ServerListScreen::ServerListScreen(AppModel& model, MacTheme& theme, ui::AlertPresenter& alerts, URLOpener openURL,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_alerts(alerts)
    , m_openURL(std::move(openURL))
    , m_onClose(std::move(onClose))
    , m_favourites(std::make_unique<Section>())
    , m_all(std::make_unique<Section>())
{
    setObjectName(QStringLiteral("serverList"));
    m_background = new design::DriftingMeshBackground(design::MeshPalette::serverListLight(), true, this);
    m_background->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_column = new QWidget;
    m_column->setAttribute(Qt::WA_TranslucentBackground);
    m_column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // setCornerInsets gives this its height, so the content starts as far down as the close
    // button.
    m_topSpace = new QWidget;
    m_topSpace->setFixedHeight(0);
    column->addWidget(m_topSpace);
    buildSearchBar(column);
    column->addSpacing(20);

    // The in-app message cards, once the page is given its store.
    m_messageSlot = new QWidget;
    m_messageSlot->setAttribute(Qt::WA_TranslucentBackground);
    auto* messageSlot = new QVBoxLayout(m_messageSlot);
    messageSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_messageSlot, 0, Qt::AlignHCenter);

    // The box carries the 15-high margins around the line, so hiding the box removes the gap as
    // well. The line is noted in m_separators for applyScheme to colour.
    auto separator = [this] {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 15, 0, 15);
        auto* line = new Capsule(QSize(160, 3), box);
        layout->addWidget(line, 0, Qt::AlignHCenter);
        m_separators << line;
        return box;
    };
    auto sectionTitle = [this](const QString& key) {
        QLabel* title = upperLine(key, 1.2);
        m_sectionTitles << title;
        return title;
    };

    // Dedicated entries.
    m_dedicatedSection = new QWidget;
    auto* dedicated = new QVBoxLayout(m_dedicatedSection);
    dedicated->setContentsMargins(0, 0, 0, 0);
    dedicated->setSpacing(12);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    m_dedicatedTitle = sectionTitle(QStringLiteral("dedicatedSectionOne"));
    header->addWidget(m_dedicatedTitle, 0, Qt::AlignHCenter);
    m_dedicatedLine = ui::plainLabel(L10n(QStringLiteral("dedicatedLine")), design::Font::system(12));
    m_dedicatedLine->setWordWrap(true);
    m_dedicatedLine->setAlignment(Qt::AlignCenter);
    // Word wrap needs a fixed width here, or the line would have no set place to break.
    m_dedicatedLine->setFixedWidth(270);
    header->addWidget(m_dedicatedLine, 0, Qt::AlignHCenter);
    dedicated->addLayout(header);
    m_dedicatedRows = new QVBoxLayout;
    m_dedicatedRows->setSpacing(12);
    dedicated->addLayout(m_dedicatedRows);
    column->addWidget(m_dedicatedSection, 0, Qt::AlignHCenter);
    m_dedicatedSeparator = separator();
    column->addWidget(m_dedicatedSeparator);

    // Favourites and all servers. The all-servers rows, of any number, follow the column in the
    // scroll pane; the column ends with their title.
    auto buildSection = [&](Section& section, const QString& key) {
        // The favourites are recognised by identity. They size to their content and sit in the
        // column; the other stack is window-sized and is given to the scroll pane below.
        const bool pinned = &section == m_favourites.get();
        section.box = new QWidget;
        auto* layout = new QVBoxLayout(section.box);
        // The all-servers rows are not in this box, so the layout's spacing cannot part them from
        // the title; the bottom margin of 12 stands in for it.
        layout->setContentsMargins(0, 0, 0, pinned ? 0 : 12);
        layout->setSpacing(12);
        section.title = sectionTitle(key);
        layout->addWidget(section.title, 0, Qt::AlignHCenter);
        section.rows = new ServerRowStack(
            m_theme, pinned, pinned ? ServerRowStack::Sizing::content : ServerRowStack::Sizing::window,
            [this](const ServerRow& row) {
                m_model.select(row);
                m_onClose();
            },
            [this](const ServerRow& row) { m_model.toggleFavourite(row); });
        if (pinned)
            layout->addWidget(section.rows, 0, Qt::AlignHCenter);
        column->addWidget(section.box, 0, Qt::AlignHCenter);
    };
    buildSection(*m_favourites, QStringLiteral("favouritesSection"));
    m_favouritesSeparator = separator();
    column->addWidget(m_favouritesSeparator);
    buildSection(*m_all, QStringLiteral("allServersSection"));

    // The closing line: no match, or the catalogue's load state.
    m_noMatch = upperLine(QStringLiteral("noServersFound"), 0);
    m_noMatch->setObjectName(QStringLiteral("serverList.noServersFound"));
    // applyClosingLine shows and hides this box as the parent of m_noMatch, so the line has to
    // stay its direct child.
    auto* closing = new QWidget;
    auto* closingLayout = new QVBoxLayout(closing);
    closingLayout->setContentsMargins(0, 40, 0, 0);
    closingLayout->setSpacing(0);
    closingLayout->addWidget(m_noMatch, 0, Qt::AlignHCenter);
    m_loadBlock = new QWidget;
    auto* load = new QVBoxLayout(m_loadBlock);
    load->setContentsMargins(0, 0, 0, 0);
    load->setSpacing(20);
    m_loadLine = upperLine(QStringLiteral("serverListUnavailable"), 0);
    m_loadLine->setWordWrap(true);
    m_loadLine->setFixedWidth(kColumnWidth);
    load->addWidget(m_loadLine, 0, Qt::AlignHCenter);
    m_retry = new ui::StyledButton(theme);
    m_retry->setObjectName(QStringLiteral("serverList.retry"));
    m_retry->setButtonStyle(ui::ActionButtonStyle(MacTheme::skyBlue(), MacTheme::snow(), std::nullopt, std::nullopt,
                                                  kColumnWidth, 44, 14, false));
    m_retry->setUppercase(true);
    // A child of the button, so it is placed in the button's coordinates: (44 - 16) / 2 puts it 14
    // from the top. It lets the mouse through to the button.
    m_retrySpinner = new ui::Spinner(MacTheme::snow(), 16, m_retry);
    m_retrySpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_retrySpinner->move((kColumnWidth - 16) / 2, (44 - 16) / 2);
    connect(m_retry, &QAbstractButton::clicked, this, [this] { refreshCatalogue(true); });
    load->addWidget(m_retry, 0, Qt::AlignHCenter);
    closingLayout->addWidget(m_loadBlock, 0, Qt::AlignHCenter);
    m_foot = new QWidget;
    m_foot->setAttribute(Qt::WA_TranslucentBackground);
    auto* foot = new QVBoxLayout(m_foot);
    foot->setContentsMargins(0, 0, 0, 20);
    foot->setSpacing(0);
    foot->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    foot->addWidget(closing, 0, Qt::AlignHCenter);

    // The pane joins three parts: the column, the all-servers rows and the foot. They must exist
    // by now.
    m_scroll = new ServerListScroll(m_column, m_all->rows, m_foot, this);
    m_scroll->setAutoFillBackground(false);
    // A permanent scroll bar takes its width from the trailing side: the column gives up as much at
    // the leading side, so it stays centred in the window.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ServerListScreen::applyLeadingInset,
            Qt::QueuedConnection);
    // Rows get views as they come near the view, and the one under a still pointer its hover look.
    connect(m_scroll, &ServerListScroll::placed, this, &ServerListScreen::contentPlaced);

    // The close button floats over the list at the top trailing corner.
    m_closeBar = new QWidget(this);
    auto* closeRow = new QHBoxLayout(m_closeBar);
    closeRow->setContentsMargins(0, 0, 0, 0);
    m_close = new ui::RoundCloseButton(theme, QStringLiteral("closeHelp"), [this] { m_onClose(); });
    m_close->setObjectName(QStringLiteral("serverList.close"));
    closeRow->addWidget(m_close);
    // A window shortcut, so Escape closes the page wherever the focus is in the window, the search
    // field included.
    ui::bindKey(this, QKeySequence(Qt::Key_Escape), [this] { m_onClose(); }, Qt::WindowShortcut);

    // The new list is taken over before it is filtered. A long one is filtered off the thread, and
    // the old rows stay up until the result arrives.
    connect(&model, &AppModel::serversChanged, this, [this] {
        syncServers();
        filterServers(false);
    });
    // Favourites and dedicated entries do not alter the catalogue rows, so these two handlers
    // leave out filterServers.
    connect(&model, &AppModel::favouritesChanged, this, [this] {
        syncFavourites();
        applySections();
    });
    connect(&model, &AppModel::dedicatedIPsChanged, this, [this] {
        syncDedicated();
        applySections();
    });
    connect(&model, &AppModel::selectedServerChanged, this, &ServerListScreen::applyCurrent);
    connect(&model, &AppModel::serverListStateChanged, this, &ServerListScreen::applyLoadState);
    // applyScheme reaches the search bar, titles, lines and separators, so the theme is followed
    // after they have been built.
    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });

    // The data comes first: applyQuery below reads what these three calls store.
    syncDedicated();
    syncFavourites();
    syncServers();
    // The page opens with its rows, whatever the catalogue's size.
    applyQuery(true);
    applyLoadState();
    setCornerInsets({});
}

ServerListScreen::~ServerListScreen()
{
    // For a page destroyed while it is still shown: hideEvent has not run then, and the filter is
    // still on the application.
    if (m_monitoring)
        qApp->removeEventFilter(this);
}

void ServerListScreen::buildSearchBar(QVBoxLayout* column)
{
    auto* bar = new Capsule(QSize(kColumnWidth, 44));
    m_searchBar = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12.5, 0, 12, 0);
    row->setSpacing(8);
    m_magnifier = new SymbolView(QStringLiteral("magnifyingglass"), QSize(19, 19));
    row->addWidget(m_magnifier, 0, Qt::AlignVCenter);
    m_search = new ui::MacSearchField(15, pageText(false), false, MacFonts::lightWeight);
    m_search->setObjectName(QStringLiteral("serverList.search"));
    m_search->setAccessibleName(L10n(QStringLiteral("searchPlaceholder")));
    // The page watches the field's focus to repaint the bar around it, which draws the focus ring.
    m_search->installEventFilter(this);
    bar->focusOf = m_search;
    row->addWidget(m_search, 1, Qt::AlignVCenter);
    auto* clear = new ClearButton;
    clear->setObjectName(QStringLiteral("serverList.clearSearch"));
    m_clear = clear;
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    // Clearing and typing both go through setQuery, which keeps the field and the filter in step.
    connect(clear, &QAbstractButton::clicked, this, [this] { setQuery(QString()); });
    connect(m_search, &QLineEdit::textChanged, this, &ServerListScreen::setQuery);
    column->addWidget(bar, 0, Qt::AlignHCenter);
}

void ServerListScreen::setCornerInsets(const ui::CornerInsets& insets)
{
    m_insets = insets;
    m_topSpace->setFixedHeight(int(insets.top));
    const QSize size = m_close->sizeHint();
    // The x position depends on the page's width, so resizeEvent calls this again with the stored
    // insets. At width 400, a side inset of 10 and a 28-wide button give x = 362.
    m_closeBar->setGeometry(width() - int(insets.side) - size.width(), int(insets.top), size.width(), size.height());
}

void ServerListScreen::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    // Stored before the field is set: should the field report its new text back to this method,
    // the test above ends the round trip.
    m_query = query;
    m_search->setBoundText(query);
    applyQuery();
}

void ServerListScreen::syncServers()
{
    m_all->model = m_model.servers();
    // The positions belong to the old list and would point at wrong rows, or past the end, in the
    // new one. The next filtering works them out again.
    m_all->firsts.reset();
}

void ServerListScreen::syncFavourites()
{
    m_favourites->model = m_model.favourites();
    // The stack holds the favourites whatever the query is; applySections hides the whole section
    // during a search.
    m_favourites->rows->setRows(m_favourites->model, firstOfEachAddress(m_favourites->model));
}

// Matches the entries with the existing cells by id and keeps those that are still wanted. Reuse
// matters: each change button holds its own quote, request and ordered state, which a rebuilt one
// would lose. Cells are taken out of the old map as they are matched, so what stays in it belongs
// to entries that are gone.
void ServerListScreen::syncDedicated()
{
    const QList<DedicatedIP> entries = m_model.dedicatedIPs();
    QHash<QString, DedicatedItem> items;
    for (const DedicatedIP& entry : entries) {
        // The first entry with an id gets the cell; later ones with the same id are passed over.
        if (items.contains(entry.id()))
            continue;
        // For an unknown id take gives a default item, whose empty cell marks the entry as new.
        DedicatedItem item = m_dedicatedItems.take(entry.id());
        if (item.cell) {
            item.row->setEntry(entry);
        } else {
            item.cell = new QWidget;
            item.cell->setFixedSize(DedicatedRowView::kSize);
            // The handler captures the id, not the entry, so a click acts on the entry as it is
            // then.
            const QString id = entry.id();
            // The row and the change button are siblings in the cell, so the button takes its own
            // clicks and does not select the row.
            item.row = new DedicatedRowView(m_theme, entry, false, [this, id] { selectDedicated(id); }, item.cell);
        }
        // The change control sits inside the row's trailing edge, except while it is pending.
        if (entry.isPending()) {
            // Deleting the control also ends what it was tracking; a new one is made once the
            // entry is no longer pending.
            delete item.change;
            item.change = nullptr;
        } else if (item.change) {
            item.change->setEntry(entry);
        } else {
            item.change = new IPChangeButton(m_theme, m_alerts, m_openURL, entry, item.cell);
            // 250 - 6 - 32 puts the button at x = 212, and (44 - 32) / 2 at y = 6.
            item.change->move(DedicatedRowView::kSize.width() - 6 - IPChangeButton::kSize,
                              (DedicatedRowView::kSize.height() - IPChangeButton::kSize) / 2);
            // A child added to a parent that is already on screen stays hidden until it is shown.
            item.change->show();
        }
        items.insert(entry.id(), item);
    }
    // The row and the change button are children of the cell and are destroyed with it.
    for (const DedicatedItem& gone : std::as_const(m_dedicatedItems))
        delete gone.cell;
    while (m_dedicatedRows->count() > 0)
        m_dedicatedRows->takeAt(0);
    // The cells are added again in the order of the entries, so a changed order shows even when
    // the cells are reused. The set keeps a repeated id from being placed twice.
    QSet<QString> placed;
    for (const DedicatedIP& entry : entries) {
        if (!placed.contains(entry.id())) {
            placed.insert(entry.id());
            m_dedicatedRows->addWidget(items.value(entry.id()).cell, 0, Qt::AlignHCenter);
        }
    }
    m_dedicatedEntries = entries;
    m_dedicatedItems = items;
    // New rows are built as not current, so the selection has to be marked again.
    applyCurrent();
}

void ServerListScreen::selectDedicated(const QString& id)
{
    // Looks the entry up in the model at the moment of the click; an id that is no longer there
    // does nothing.
    for (const DedicatedIP& entry : m_model.dedicatedIPs()) {
        if (entry.id() != id)
            continue;
        // A pending entry cannot be selected: it hands its explanation to the model and the page
        // stays open.
        if (entry.isPending()) {
            m_model.setPendingExplanation(entry);
            return;
        }
        m_model.select(ServerRow {entry.descriptor(), false});
        m_onClose();
        return;
    }
}

// With now set, the catalogue is filtered on this thread before the call returns, whatever its
// length.
void ServerListScreen::applyQuery(bool now)
{
    applySections();
    filterServers(now);
}

void ServerListScreen::applySections()
{
    // No setUpdatesEnabled bracket: turning updates on again dirties the whole page; showing and
    // hiding marks only what changes.
    m_clear->setVisible(!m_query.isEmpty());

    m_messageSlot->setVisible(m_query.isEmpty());

    int dedicatedShown = 0;
    for (const DedicatedIP& entry : std::as_const(m_dedicatedEntries)) {
        const DedicatedItem item = m_dedicatedItems.value(entry.id());
        // Keep this in line with shownDedicated, which applies the same rule to plain entries.
        const bool shown = m_query.isEmpty() || matches(entry.title(), m_query) || matches(entry.displayName(), m_query);
        if (item.cell)
            item.cell->setVisible(shown);
        dedicatedShown += shown ? 1 : 0;
    }
    // Kept for applyClosingLine, called below and from showServers: a dedicated match keeps the
    // no-match line away.
    m_dedicatedShown = dedicatedShown;
    // The title follows the number shown, not the number owned: a search that narrows three
    // entries to one switches it to the singular text.
    m_dedicatedTitle->setText(L10n(dedicatedShown > 1 ? QStringLiteral("dedicatedSectionMany") : QStringLiteral("dedicatedSectionOne")).toUpper());
    m_dedicatedTitle->setAccessibleName(L10n(dedicatedShown > 1 ? QStringLiteral("dedicatedSectionMany") : QStringLiteral("dedicatedSectionOne")));
    m_dedicatedSection->setVisible(dedicatedShown > 0);
    m_dedicatedSeparator->setVisible(dedicatedShown > 0);

    const bool favourites = m_query.isEmpty() && m_favourites->rows->count() > 0;
    m_favourites->box->setVisible(favourites);
    m_favouritesSeparator->setVisible(favourites);
    applyClosingLine();
    // Showing and hiding parts changes the column's height, so the pane has to place its content
    // again.
    m_scroll->relayout();
}

void ServerListScreen::filterServers(bool now)
{
    // Raised for filtering on this thread too, so an older result still on its way is dropped. If
    // "f" was number 7 and "fr" is 8, the result of 7 is ignored even if it arrives last.
    const quint64 generation = ++m_filterGeneration;
    if (now || m_all->model.size() < kOffThreadRows) {
        // The positions are worked out once per list and reused for later queries; syncServers
        // clears them with the list.
        if (!m_all->firsts)
            m_all->firsts = firstOfEachAddress(m_all->model);
        showServers(generation, *m_all->firsts, matching(m_all->model, *m_all->firsts, m_query));
    } else {
        // Qt lists share their data until one side changes it, so handing them over does not copy
        // the rows.
        filterOffThread(this, generation, m_all->model, m_all->firsts, m_query);
    }
}

// The parameters are values because the coroutine goes on after its caller has returned, when
// references could point at data that is gone. The page is a guarded pointer for the same reason.
QCoro::Task<> ServerListScreen::filterOffThread(QPointer<ServerListScreen> page, quint64 generation, QList<ServerRow> rows,
                                                std::optional<QList<int>> firsts, QString query)
{
    using Found = std::pair<QList<int>, QList<int>>; // the firsts of each address, the rows shown
    // Made before the co_await, not as a temporary inside it: GCC 12 destroys such temporaries
    // twice, and the list's second release freed it under its other owners.
    std::function<Found()> work = [rows, firsts, query] {
        // The work uses its own copies and no widget, so it can run beside the GUI thread.
        // Positions that were not known yet are found here and handed back to be kept.
        const QList<int> among = firsts ? *firsts : firstOfEachAddress(rows);
        return Found {among, matching(rows, among, query)};
    };
    QCoro::Task<Found> filtering = platform::offload(*QThreadPool::globalInstance(), std::move(work));
    const Found found = co_await filtering;
    // A newer query or list overtook this one, or the page is gone: its rows are stale.
    if (page && page->m_filterGeneration == generation)
        page->showServers(generation, found.first, found.second);
}

// Both lists hold positions in m_all->model. The generation test in filterOffThread protects that
// link: a new list is followed by filterServers in the same handler, which makes earlier results
// stale.
void ServerListScreen::showServers(quint64 generation, const QList<int>& firsts, const QList<int>& shown)
{
    m_shownGeneration = generation;
    m_all->firsts = firsts;
    m_all->rows->setRows(m_all->model, shown);
    // The box holds just the title, so an empty result hides the title as well.
    m_all->box->setVisible(!shown.isEmpty());
    applyClosingLine();
    m_scroll->relayout();
}

void ServerListScreen::applyClosingLine()
{
    // A list still being read is neither empty nor without a match: no closing line meanwhile.
    const bool pending = m_model.serversPending();
    // An empty catalogue calls for the load block, not the no-match line, even while a query is
    // set.
    const bool catalogueEmpty = m_model.servers().isEmpty() && !pending;
    // Shown when the catalogue has servers but neither it nor the dedicated entries have anything
    // to show for the query.
    m_noMatch->setVisible(!pending && !catalogueEmpty && m_all->rows->count() == 0 && m_dedicatedShown == 0);
    m_loadBlock->setVisible(catalogueEmpty);
    // isVisibleTo asks whether the line would show if its parent did. isVisible would be false as
    // long as the page or this parent is hidden, and the box would then stay hidden.
    m_noMatch->parentWidget()->setVisible(m_noMatch->isVisibleTo(m_noMatch->parentWidget()) || catalogueEmpty);
}

void ServerListScreen::showMessages(InAppMessages& store)
{
    // The page holds one set of cards; a second call replaces the first set.
    delete m_messages;
    m_messages = new InAppMessageCards(m_theme, store, InAppMessageCards::Place::serverList, m_openURL);
    m_messageSlot->layout()->addWidget(m_messages);
    // The cards come and go as the store changes: each new one takes its place in the Tab order.
    m_messages->installEventFilter(this);
    placeCardsInTabOrder();
}

void ServerListScreen::placeCardsInTabOrder()
{
    // Drawn under the search bar, the cards' buttons come right after it, not after the last of
    // thousands of rows.
    QWidget* previous = m_clear;
    for (QWidget* control : m_messages->findChildren<QWidget*>()) {
        // TabFocus is one bit of the policy, so controls that also take focus by click are
        // included.
        if (control->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

void ServerListScreen::applyCurrent()
{
    const std::optional<ServerDescriptor> selected = m_model.selectedServer();
    // Without a selection the address is empty, which unmarks the rows of both stacks.
    const std::optional<QString> address = selected ? std::optional(selected->address()) : std::nullopt;
    for (Section* section : {m_favourites.get(), m_all.get()})
        section->rows->setCurrentAddress(address);
    // Dedicated rows are compared by host name, as the address they show can change while the
    // selection stays.
    for (const DedicatedItem& item : std::as_const(m_dedicatedItems))
        item.row->setCurrent(selected && selected->address() == item.row->entry().hostname());
}

void ServerListScreen::applyLoadState()
{
    const bool loading = m_model.serverListState() == ServerListLoadState::loading;
    const QString lineKey = loading ? QStringLiteral("serverListLoading") : QStringLiteral("serverListUnavailable");
    m_loadLine->setText(L10n(lineKey).toUpper());
    m_loadLine->setAccessibleName(L10n(lineKey));
    // While loading, the spinner takes the place of the text, and the accessible name says what
    // the empty button is doing.
    m_retry->setText(loading ? QString() : L10n(QStringLiteral("serverListRetry")));
    m_retry->setAccessibleName(L10n(loading ? QStringLiteral("serverListLoading") : QStringLiteral("serverListRetry")));
    // A disabled button cannot start a second refresh while one is running.
    m_retry->setEnabled(!loading);
    m_retrySpinner->setVisible(loading);
    applyClosingLine();
}

void ServerListScreen::applyScheme()
{
    const bool dark = m_theme.isDark();
    m_background->setMeshPalette(dark ? design::MeshPalette::serverListDark() : design::MeshPalette::serverListLight());
    // The members are plain widgets because these classes are local to this source; the casts hold
    // as long as buildSearchBar creates exactly these types.
    auto* bar = static_cast<Capsule*>(m_searchBar);
    bar->fill = dark ? MacTheme::midnight() : MacTheme::snow();
    bar->edge = dark ? MacTheme::indigo() : MacTheme::haze();
    bar->dark = dark;
    // Fill, edge and dark are plain fields that trigger nothing when set, so the repaint is asked
    // for here.
    bar->update();
    static_cast<ClearButton*>(m_clear)->dark = dark;
    m_clear->update();
    static_cast<SymbolView*>(m_magnifier)->color = pageText(dark);
    m_magnifier->update();
    m_search->setTextColor(pageText(dark));
    m_search->setDark(dark);
    for (QLabel* title : std::as_const(m_sectionTitles))
        setTextColor(title, sectionColor(dark));
    setTextColor(m_dedicatedLine, dark ? pageText(true) : QColor(61, 69, 89));
    setTextColor(m_noMatch, pageText(dark));
    setTextColor(m_loadLine, pageText(dark));
    for (QWidget* line : std::as_const(m_separators)) {
        static_cast<Capsule*>(line)->fill = dark ? MacTheme::indigo() : MacTheme::snow();
        line->update();
    }
}

void ServerListScreen::refreshCatalogue(bool force)
{
    ServerListRefreshing* refresher = m_model.serverListRefresher();
    // The model may have no refresher; the call then does nothing.
    if (!refresher)
        return;
    // The task is let go on purpose: a QCoro task starts at once and runs on without its handle.
    refreshInBackground(*refresher, force);
}

void ServerListScreen::applyLeadingInset()
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // The bar counts when it is not hidden and there is something to scroll. Snapshots get no
    // inset, so they do not depend on the platform's scroll bar.
    const bool barShown = bar->isVisibleTo(m_scroll) && bar->maximum() > bar->minimum() && !ui::Environment::isSnapshotting(this);
    m_scroll->setLeadingInset(barShown ? bar->sizeHint().width() : 0);
}

void ServerListScreen::setScrolling(bool scrolling)
{
    if (m_scrolling == scrolling)
        return;
    m_scrolling = scrolling;
    for (Section* section : {m_favourites.get(), m_all.get()})
        section->rows->setScrolling(scrolling);
}

void ServerListScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_background->lower();
    // Opening the page asks for a refresh that is not forced; the retry button forces one.
    if (!ui::Environment::isSnapshotting(this))
        refreshCatalogue(false);
    // A show event can come again without the page having been built anew, so the flag keeps
    // installing and removing the filter in pairs.
    if (!m_monitoring) {
        // Wheel events anywhere in the app mark the list as scrolling; they still reach their target.
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
}

void ServerListScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    // Makes a scroll-end timer that is still waiting out of date; scrolling is ended here at once.
    ++m_scrollGeneration;
    setScrolling(false);
    // The position is forgotten, so no row is left with a hover look from before the page was
    // hidden.
    m_pointer.reset();
    for (Section* section : {m_favourites.get(), m_all.get()})
        section->rows->setPointer(m_pointer);
}

void ServerListScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    m_scroll->setGeometry(rect());
    // The close button sits at the trailing edge and has to follow the new width.
    setCornerInsets(m_insets);
    m_closeBar->raise();
}

void ServerListScreen::contentPlaced()
{
    // The all-servers rows are placed by the pane; the favourites move with the column.
    QWidget* viewport = m_scroll->viewport();
    ServerRowStack* favourites = m_favourites->rows;
    // Turns the viewport into the stack's coordinates: with the stack's top 100 above a 600-high
    // viewport, the visible part runs from 100 to 700.
    favourites->setVisibleArea(viewport->rect().translated(-favourites->mapTo(viewport, QPoint(0, 0))));
}

// Keeps the pointer's last position in window coordinates, so rows that scroll under a still
// pointer can be matched with it without a mouse event.
void ServerListScreen::trackPointer(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseMove && type != QEvent::Enter && type != QEvent::Leave) || !watched->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = this->window();
    if (widget->window() != window)
        return;
    std::optional<QPoint> pointer = m_pointer;
    if (type == QEvent::Leave) {
        // Leaving a child widget is no news, as the pointer may still be in the window; leaving
        // the window itself clears the position.
        if (widget == window)
            pointer.reset();
    } else {
        // Mouse moves and enter events both carry a position local to the widget that received
        // them, so it is mapped to the window.
        pointer = widget->mapTo(window, static_cast<QSinglePointEvent*>(event)->position().toPoint());
    }
    if (pointer == m_pointer)
        return;
    m_pointer = pointer;
    for (Section* section : {m_favourites.get(), m_all.get()})
        section->rows->setPointer(m_pointer);
}

bool ServerListScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the search field and the cards can pass here twice, through the application's
    // filter and through their own, so the steps below must bear repeating.
    trackPointer(watched, event);
    // The layout request tells that cards were added or removed, which is when the Tab order needs
    // mending.
    if (watched == m_messages && event->type() == QEvent::LayoutRequest)
        placeCardsInTabOrder();
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_searchBar->update();
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        setScrolling(true);
        // Each wheel event outdates the timers before it: with events 4 and 5, the timer of 4
        // finds 5 and does nothing, and the timer of 5 ends the scrolling, kScrollEndMs after the
        // last event.
        const quint64 generation = ++m_scrollGeneration;
        platform::Clock::shared().schedule(std::chrono::milliseconds(kScrollEndMs), this, [this, generation] {
            if (generation == m_scrollGeneration)
                setScrolling(false);
        });
    }
    return QWidget::eventFilter(watched, event);
}

QList<DedicatedRowView*> ServerListScreen::shownDedicatedRows() const
{
    QList<DedicatedRowView*> rows;
    // Tests isHidden, not visibility, so the answer is right even when the page itself is not on
    // screen.
    if (m_dedicatedSection->isHidden())
        return rows;
    // Read from the layout, which gives the rows in display order; the map of items has no order.
    for (int i = 0; i < m_dedicatedRows->count(); ++i) {
        QWidget* cell = m_dedicatedRows->itemAt(i)->widget();
        if (cell && !cell->isHidden())
            rows << cell->findChild<DedicatedRowView*>();
    }
    return rows;
}

QList<ServerRowView*> ServerListScreen::shownRows(const Section& section)
{
    // Gives the views built so far, which for the all-servers section are those near the view.
    return section.box->isHidden() ? QList<ServerRowView*>() : section.rows->views();
}

QList<ServerRow> ServerListScreen::shownServerList() const
{
    QList<ServerRow> rows;
    // Goes by the stack's rows, not its views, so servers without a view are included.
    for (int i = 0; i < m_all->rows->count(); ++i)
        rows << m_all->rows->row(i);
    return rows;
}

QList<ServerRowView*> ServerListScreen::shownFavouriteRows() const
{
    return shownRows(*m_favourites);
}

QList<ServerRowView*> ServerListScreen::shownServerRows() const
{
    return shownRows(*m_all);
}

IPChangeButton* ServerListScreen::changeButton(const QString& entryId) const
{
    // An unknown id gives a default item and so null, as does a pending entry, which has no change
    // control.
    return m_dedicatedItems.value(entryId).change;
}
