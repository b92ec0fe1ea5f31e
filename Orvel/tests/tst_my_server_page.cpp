// The My Server page over the app model and the personal-server models of the service stand-in:
// the cards in their order, the rows' lines, copying an address with its passing check mark,
// selecting, renaming and its refusal, the sub-page stack and its slides, the seat cards' model,
// leaving, and no sub-page of a server the account no longer holds. Renders of the owner's and the
// member's views in light and dark.
#include <QtTest>

#include "catalogue/DedicatedIPNames.h"
#include "menu/MenuScreen.h"
#include "platform/NotificationCenter.h"
#include "resources/L10n.h"
#include "ui/Text.h"
#include "ultra/MacUltraPortRows.h"
#include "ui/FlagView.h"
#include "ui/SnapshotScroll.h"
#include "ultra/MacUltraOwnerCards.h"
#include "ultra/MacUltraPendingCard.h"
#include "ultra/MacUltraSeatCards.h"
#include "ultra/MacUltraSubpages.h"
#include "ultra/MyServerPage.h"
#include "ultra/PersonalServerNames.h"
#include "ultra/PersonalServerRow.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraViewKit.h"

#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/LogCapture.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"
#include "support/UltraTestSupport.h"

#include <DriftingMeshBackground.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>

using namespace appmodeltest;
using namespace ultratest;

namespace {

QString t(const char* key, const QStringList& values = {})
{
    return UltraText::lookup(QString::fromLatin1(key), values);
}

DedicatedIP ownServer(bool pending = false)
{
    return DedicatedIP({.id = QStringLiteral("ultra-u-100"), .title = QStringLiteral("Netherlands - Amsterdam"),
                        .countryCode = QStringLiteral("NL"), .hostname = pending ? QString() : QStringLiteral("u-100.ultra.orvel.test"),
                        .ip = pending ? QString() : QStringLiteral("203.0.113.100"), .isPending = pending, .isUltra = true,
                        .serverName = QStringLiteral("Olivia's server")});
}

DedicatedIP dedicatedIP(const QString& ip = QStringLiteral("198.51.100.71"), bool pending = false)
{
    return DedicatedIP({.id = QStringLiteral("5101"), .title = QStringLiteral("Germany - Berlin"), .countryCode = QStringLiteral("DE"),
                        .hostname = pending ? QString() : QStringLiteral("de-ber-d7.orvel.test"), .ip = ip,
                        .expires = QStringLiteral("2027-03-31"), .isPending = pending});
}

DedicatedIP sharedServer(bool changingIP = false)
{
    return DedicatedIP({.id = QStringLiteral("ultra-u-200"), .title = QStringLiteral("Japan - Tokyo"), .countryCode = QStringLiteral("JP"),
                        .hostname = QStringLiteral("u-200.ultra.orvel.test"), .ip = QStringLiteral("203.0.113.200"),
                        .isChangingIP = changingIP, .isUltra = true, .isShared = true, .ownerName = QStringLiteral("Olivia")});
}

} // namespace

class TestMyServerPage : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    KitThemes m_themes;

    // The account's own membership (owner model) and a seat on another's server (seat model),
    // each over its fixture account, and the page over them.
    struct World {
        Fixture f;
        std::unique_ptr<FixtureModel> own;
        std::unique_ptr<FixtureModel> seated;
        UltraModel* owner = nullptr;
        UltraModel* seat = nullptr;
        PersonalServerNames names;
        RecordingAlertPresenter alerts;
        QStringList statusCalls;
        int selected = 0;
        std::unique_ptr<MyServerPage> page;

        // ownUser's "ultra" membership (none when empty) and seatUser's "ultra_shared" (likewise).
        World(const QString& ownUser, const QString& seatUser, const QList<DedicatedIP>& entries, MacTheme* theme = nullptr,
              const QStringList& arguments = {})
        {
            f.make();
            AccountSandbox::signIn(ownUser.isEmpty() ? seatUser : ownUser);
            own = std::make_unique<FixtureModel>(ownUser.isEmpty()
                                                     ? UltraAccount::stub(std::nullopt, std::nullopt, "test.ultra.own", "ultra")
                                                     : fixtureAccount(ownUser, "ultra", true));
            seated = std::make_unique<FixtureModel>(
                seatUser.isEmpty() ? UltraAccount::stub(std::nullopt, std::nullopt, "test.ultra.seat", "ultra_shared")
                                   : fixtureAccount(seatUser, "ultra_shared", true));
            owner = own->model.get();
            seat = seated->model.get();
            f.dedicated.apply(entries);
            f.settle();
            settle();
            MyServerPage::Options options;
            options.alerts = &alerts;
            options.owner = owner;
            options.seat = seat;
            options.names = &names;
            options.accountStatus = [this](QString username, QString) { statusCalls << username; };
            options.launchArguments = arguments;
            page = std::make_unique<MyServerPage>(*f.model, theme ? *theme : f.theme, [this] { ++selected; }, options);
            page->resize(400, 700);
        }
        ~World()
        {
            page.reset();
            settle();
        }
        void show()
        {
            page->show();
            QVERIFY(waitUntil([this] { return !owner->isLoading() && !seat->isLoading(); }));
            settle();
        }
    };

    // The widgets of the list in their vertical order, by kind.
    static QStringList order(MyServerPage& page)
    {
        QList<QPair<int, QString>> found;
        const auto at = [&](QWidget* w) { return w->mapTo(&page, QPoint()).y(); };
        for (PersonalServerRow* row : page.rows())
            found.append({at(row), row->entry().id()});
        for (MacUltraPendingCard* card : page.pendingCards())
            found.append({at(card), QStringLiteral("pending")});
        if (page.ownerCards() && page.ownerCards()->isVisibleTo(&page))
            found.append({at(page.ownerCards()), QStringLiteral("owner cards")});
        if (page.seatCards() && page.seatCards()->isVisibleTo(&page))
            found.append({at(page.seatCards()), QStringLiteral("seat cards")});
        std::sort(found.begin(), found.end());
        QStringList names;
        for (const auto& [y, name] : found)
            names << name;
        return names;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init() { m_service.reset(); }
    void cleanup() { TESTBED_VERIFY_SERVICE_CLEAN(m_service); }

    void cardsInOrder()
    {
        World w(kOwner, kMember, {sharedServer(), ownServer(), dedicatedIP()});
        w.show();
        QCOMPARE(order(*w.page), (QStringList {"ultra-u-100", "5101", "owner cards", "ultra-u-200", "seat cards"}));
        // The seat cards work on the seat's model; the owner cards loaded the owner's page.
        QVERIFY(w.owner->page());
        QVERIFY(w.seat->page());
        QCOMPARE(w.page->seatModel(), w.seat);
    }

    // In the menu panel the list keeps the panel's width less its margins however long it grows,
    // as the other tabs do: no scroll bar takes room from its cards.
    void cardsKeepThePanelsWidth_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cardsKeepThePanelsWidth()
    {
        QFETCH(bool, dark);
        MacTheme& theme = m_themes(dark);
        World w(kOwner, kMember, {sharedServer(), ownServer(), dedicatedIP()}, &theme);
        MyServerPage* page = w.page.get();
        MenuScreen::Options options;
        options.hasMembership = [] { return true; };
        options.fixedTab = MenuTab::myServer;
        options.myServerPage = [&w](MenuScreen&) { return w.page.release(); };
        MenuScreen screen(*w.f.model, theme, [] {}, std::move(options));
        screen.resize(400, 700);
        screen.show();
        QVERIFY(waitUntil([&w] { return !w.owner->isLoading() && !w.seat->isLoading(); }));
        settle();
        auto* scroll = page->findChild<ui::SnapshotScroll*>();
        QVERIFY(scroll && scroll->isVisible());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0); // longer than the panel
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QList<QWidget*> cards {page->ownerCards(), page->seatCards()};
        for (PersonalServerRow* row : page->rows())
            cards << row;
        for (QWidget* card : cards) {
            QVERIFY(card && card->isVisible());
            const QRect box(card->mapTo(&screen, QPoint()), card->size());
            QCOMPARE(box.left(), 16);
            QCOMPARE(box.right() + 1, 384);
        }
        saveRender(screen, QStringLiteral("menu-myserver-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }

    // The own server while it is prepared: the pending card in its place, no owner cards.
    void pendingOwnServer()
    {
        World w(kOwner, {}, {ownServer(true), dedicatedIP()});
        w.show();
        QCOMPARE(order(*w.page), (QStringList {"pending", "5101"}));
        QVERIFY(!w.page->ownerCards());
    }

    // A seat held but no shared server listed: no seat cards. An own membership of the member
    // role: the seat cards use it, even with a seat held too.
    void seatCardsModel()
    {
        {
            World w({}, kMember, {dedicatedIP()});
            QVERIFY(!w.page->seatCards());
        }
        {
            World w(QStringLiteral("limited@example.com"), kMember, {sharedServer()});
            QCOMPARE(w.page->seatModel(), w.owner);
            QVERIFY(w.page->seatCards());
            QVERIFY(!w.page->ownerCards());
            w.show();
        }
    }

    void noteLines_data()
    {
        QTest::addColumn<DedicatedIP>("entry");
        QTest::addColumn<QString>("note");
        const QString renews = L10n(QStringLiteral("menuRenewsOn %@"), l10n::menuLocalizable, {*dedicatedIP().endDateText()});
        QTest::newRow("shared: its city") << sharedServer() << "Tokyo";
        QTest::newRow("shared, changing its address") << sharedServer(true) << L10n("dedicatedIPChangeRequested");
        QTest::newRow("own personal server") << ownServer() << QString();
        QTest::newRow("dedicated IP with an end") << dedicatedIP() << renews;
        QTest::newRow("dedicated IP without") << DedicatedIP({.id = "9", .title = "Austria", .hostname = "at.test", .ip = "198.51.100.9"})
                                              << L10n(QStringLiteral("personalActive"), l10n::menuLocalizable);
    }
    void noteLines()
    {
        QFETCH(DedicatedIP, entry);
        QFETCH(QString, note);
        platform::ScopedFakeClock clock;
        QCOMPARE(MyServerPage::noteLine(entry, clock.clock.now()).value_or(QString()), note);
    }

    // What each row shows: whose server, the name (the owner's line for a shared server), the
    // address or a dash, the location, and the buttons that fit it.
    void rows()
    {
        World w(kOwner, {}, {ownServer(), dedicatedIP(QString()), sharedServer()});
        PersonalServerRow* own = w.page->row("ultra-u-100");
        QCOMPARE(own->headerLabel()->text(), t("ultraMyServer"));
        QCOMPARE(own->nameLabel()->text(), QStringLiteral("Olivia's server"));
        QVERIFY(!own->noteLabel());
        QVERIFY(!own->badge()); // the fixture's membership is not a beta
        QCOMPARE(own->addressValue()->text(), QStringLiteral("203.0.113.100"));
        QCOMPARE(own->locationValue()->text(), QStringLiteral("Netherlands - Amsterdam"));
        QCOMPARE(own->renameButton()->objectName(), QStringLiteral("personal.rename.ultra-u-100"));
        QCOMPARE(own->copyButton()->objectName(), QStringLiteral("personal.copy.ultra-u-100"));
        QCOMPARE(own->selectButton()->objectName(), QStringLiteral("personal.select.ultra-u-100"));
        // Every row has these buttons: each names the server it acts on.
        QCOMPARE(own->renameButton()->accessibleName(), QStringLiteral("Rename Olivia's server"));
        QCOMPARE(own->copyButton()->accessibleName(), QStringLiteral("Copy IP address of Olivia's server"));
        QCOMPARE(own->selectButton()->accessibleName(), QStringLiteral("Select Olivia's server"));

        PersonalServerRow* noAddress = w.page->row("5101");
        QCOMPARE(noAddress->addressValue()->text(), QStringLiteral("\u2013"));
        QVERIFY(!noAddress->copyButton());

        PersonalServerRow* shared = w.page->row("ultra-u-200");
        QCOMPARE(shared->headerLabel()->text(), t("ultraSharedWithYou"));
        QCOMPARE(shared->nameLabel()->text(), t("ultraOwnersServer %@", {"Olivia"}));
        QCOMPARE(shared->noteLabel()->text(), QStringLiteral("Tokyo"));
        QVERIFY(!shared->renameButton());
        QCOMPARE(shared->selectButton()->accessibleName(), QStringLiteral("Select ") + t("ultraOwnersServer %@", {"Olivia"}));
        QVERIFY(!shared->badge());
    }

    // The badge shows on the own personal server only while the own membership is a beta.
    void betaBadge()
    {
        World w(kOwner, kMember, {ownServer(), dedicatedIP(), sharedServer()});
        QVERIFY(!w.page->row("ultra-u-100")->badge());
        UltraMembership beta = *w.own->account->membership();
        beta.beta = true;
        w.own->account = UltraAccount::stub(beta, w.own->account->keys(), "test.ultra.beta", "ultra");
        w.f.dedicated.apply({ownServer(), sharedServer()}); // the rows are built again
        w.f.settle();
        settle();
        QVERIFY(w.page->row("ultra-u-100")->badge());
        QCOMPARE(w.page->row("ultra-u-100")->badge()->text(), t("ultraBeta"));
        QVERIFY(!w.page->row("ultra-u-200")->badge());
    }

    // Copying writes the address and turns the symbol into a check mark for 1.5 s; a copy of
    // another row in between keeps its own mark for its full time.
    void copyAddress()
    {
        World w(kOwner, {}, {ownServer(), dedicatedIP()});
        PersonalServerRow* a = w.page->row("ultra-u-100");
        PersonalServerRow* b = w.page->row("5101");
        QTest::mouseClick(a->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.100"));
        QVERIFY(a->showsCopied());
        QCOMPARE(w.page->copiedId(), std::optional<QString>("ultra-u-100"));
        w.f.advance(1000);
        b->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("198.51.100.71"));
        QVERIFY(!a->showsCopied());
        QVERIFY(b->showsCopied());
        w.f.advance(600); // a's time is up: b keeps its mark
        QVERIFY(b->showsCopied());
        w.f.advance(899);
        QVERIFY(b->showsCopied());
        w.f.advance(1);
        QVERIFY(!b->showsCopied());
        QCOMPARE(w.page->copiedId(), std::optional<QString>());
    }

    // Selecting a pending entry explains it and stays; any other selects it and closes.
    void selecting()
    {
        World w({}, {}, {dedicatedIP(QString(), true), ownServer()});
        PersonalServerRow* pending = w.page->row("5101");
        QVERIFY(!pending->selectButton()->isEnabled());
        QVERIFY(pending->selectButton()->graphicsEffect());
        w.page->select(pending->entry());
        QCOMPARE(w.f.model->pendingExplanation(), std::optional(pending->entry()));
        QCOMPARE(w.selected, 0);

        w.page->row("ultra-u-100")->selectButton()->click();
        QCOMPARE(w.selected, 1);
        QCOMPARE(w.f.model->selectedServer()->address(), QStringLiteral("u-100.ultra.orvel.test"));
    }

    // The rename field starts with the stored name (empty for the default marker), else the
    // server's name; Save stores what was typed; Cancel changes nothing.
    void renaming_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("field");
        QTest::newRow("nothing stored") << std::optional<QString>() << QString();
        QTest::newRow("a stored name") << std::optional<QString>("Office") << "Office";
        QTest::newRow("the default chosen") << std::optional(DedicatedIPNames::useDefault) << QString();
    }
    void renaming()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, field);
        World w({}, {}, {dedicatedIP()});
        DedicatedIPNames::set(stored, "5101");
        w.page->row("5101")->renameButton()->click();
        QVERIFY(w.page->renaming());
        const ui::Alert alert = w.alerts.last();
        QCOMPARE(alert.title, t("personalNameTitle"));
        QCOMPARE(alert.message, t("personalNameLine"));
        QVERIFY(alert.field);
        QCOMPARE(alert.field->text, field);
        QCOMPARE(alert.field->placeholder, dedicatedIP().defaultName());
        QVERIFY(w.alerts.tap(t("ultraCancel")));
        QVERIFY(!w.page->renaming());
        QCOMPARE(DedicatedIPNames::name("5101"), stored);

        w.page->row("5101")->renameButton()->click();
        w.alerts.last().field->edited(QStringLiteral("  Home box "));
        QVERIFY(w.alerts.tap(t("ultraSave")));
        QVERIFY(!w.page->renaming());
        QCOMPARE(DedicatedIPNames::name("5101"), std::optional<QString>("Home box"));
        settle();
        QCOMPARE(w.page->revision(), 1); // the announcement rebuilt the rows
        QCOMPARE(w.page->row("5101")->nameLabel()->text(), QStringLiteral("Home box"));
    }

    // A rename the service refused is reported once, as written; OK clears it. While a sub-page
    // covers the list it waits.
    void renameRefusal()
    {
        World w(kOwner, {}, {ownServer()});
        w.page->push(MyServerSubpage::invite());
        w.names.setRefusal(QStringLiteral("<i>Names</i> may not hold that"));
        QVERIFY(!w.alerts.isOpen());
        w.page->pop();
        QVERIFY(w.alerts.isOpen());
        QCOMPARE(w.alerts.last().title, t("personalNameTitle"));
        QCOMPARE(w.alerts.last().message, QStringLiteral("<i>Names</i> may not hold that"));
        QCOMPARE(w.alerts.shown().size(), 1);
        QVERIFY(w.alerts.tap(t("ultraOK")));
        QCOMPARE(w.names.refusal(), std::optional<QString>());
    }

    // A rename announcement rebuilds the rows, with or without an entry id.
    void renameAnnouncements()
    {
        World w({}, {}, {dedicatedIP()});
        platform::NotificationCenter::defaultCenter().post(PersonalServerNames::renamedNotification);
        QCOMPARE(w.page->revision(), 1);
        platform::NotificationCenter::defaultCenter().post(
            platform::Notification {PersonalServerNames::renamedNotification, nullptr, {}, QStringLiteral("5101")});
        QCOMPARE(w.page->revision(), 2);
    }

    // A rename refused while a sub-page covered the list shows the restored name on the row and
    // on the selected server once the list is back.
    void renameRefusedUnderASubpage()
    {
        World w(kOwner, {}, {ownServer(), dedicatedIP()});
        w.page->row("5101")->selectButton()->click();
        w.page->row("5101")->renameButton()->click();
        w.alerts.last().field->edited(QStringLiteral("Refused"));
        QVERIFY(w.alerts.tap(t("ultraSave")));
        settle();
        w.page->push(MyServerSubpage::invite());
        DedicatedIPNames::set(std::nullopt, "5101"); // the refusal restores the old name
        platform::NotificationCenter::defaultCenter().post(
            platform::Notification {PersonalServerNames::renamedNotification, nullptr, {}, QStringLiteral("5101")});
        w.page->pop();
        settle();
        QCOMPARE(w.page->row("5101")->nameLabel()->text(), dedicatedIP().defaultName());
        for (const DedicatedIP& entry : w.f.model->dedicatedIPs()) {
            if (entry.id() == QLatin1String("5101"))
                QCOMPARE(w.f.model->selectedServer().value(), entry.descriptor());
        }
    }

    // Only the top of the stack shows; popping an empty stack does nothing; a sub-page covers
    // the menu until the stack is empty again.
    void subpageStack()
    {
        World w(kOwner, {}, {ownServer()});
        w.show();
        QSignalSpy covered(w.page.get(), &MyServerPage::coveredChanged);
        w.page->pop();
        QVERIFY(w.page->path().isEmpty());
        QVERIFY(w.page->list()->isVisible());

        w.page->push(MyServerSubpage::invite());
        QVERIFY(qobject_cast<MacUltraInvitePage*>(w.page->destination()));
        QVERIFY(!w.page->list()->isVisible());
        w.page->push(MyServerSubpage::ownerName());
        QVERIFY(qobject_cast<MacUltraOwnerNamePage*>(w.page->destination()));
        w.page->pop();
        QVERIFY(qobject_cast<MacUltraInvitePage*>(w.page->destination()));
        QCOMPARE(covered.count(), 1);
        QTest::keyClick(w.page->destination(), Qt::Key_Escape);
        QVERIFY(w.page->path().isEmpty());
        QVERIFY(!w.page->destination());
        QVERIFY(w.page->list()->isVisible());
        QCOMPARE(covered.count(), 2);
        QCOMPARE(covered.at(1).at(0).toBool(), false);

        // From the owner cards to a member and on to a port for them.
        w.page->findChild<ultra::UltraRowButton*>("ultra.user.usr-2")->click();
        auto* user = qobject_cast<MacUltraUserPage*>(w.page->destination());
        QVERIFY(user);
        user->portRows()->openRow()->click();
        auto* port = qobject_cast<MacUltraOpenPortPage*>(w.page->destination());
        QVERIFY(port);
        QCOMPARE(w.page->path(), (QList<MyServerSubpage> {MyServerSubpage::user("usr-2"), MyServerSubpage::openPort("usr-2")}));
        QTRY_VERIFY(!w.page->findChild<MacUltraUserPage*>()); // the covered page is gone once the new one is in
    }

    // Every frame of every sub-page's slide in and out draws without a painter fault, also the
    // rows of a leaving page, dimmed as it is disabled, inside its fade.
    void subpagesSlideWithoutPainterFaults()
    {
        World w(kOwner, {}, {ownServer()});
        w.show();
        LogCapture log;
        const auto slide = [] { QTest::qWait(MyServerPage::kTransitionMs + 100); };
        for (const MyServerSubpage& page : {MyServerSubpage::user("usr-2"), MyServerSubpage::invite(), MyServerSubpage::ownerName()}) {
            w.page->push(page);
            slide();
            if (page.kind == MyServerSubpage::Kind::user) {
                w.page->push(MyServerSubpage::openPort(page.id));
                slide();
                w.page->pop();
                slide();
            }
            w.page->pop();
            slide();
        }
        QVERIFY(w.page->path().isEmpty());
        QVERIFY2(LogCapture::painterFaults().isEmpty(), qPrintable(LogCapture::painterFaults().join(QLatin1Char('\n'))));
    }

    // A port page for a member no longer on the page leaves the moment it shows.
    void openPortForAGoneMember()
    {
        World w(kOwner, {}, {ownServer()});
        w.show();
        w.page->push(MyServerSubpage::user("usr-2"));
        w.page->push(MyServerSubpage::openPort("usr-gone"));
        QVERIFY(waitUntil([&] { return w.page->path().size() == 1; }));
        QVERIFY(qobject_cast<MacUltraUserPage*>(w.page->destination()));
    }

    // Sub-pages belong to the server they were opened for: when the membership goes (sign-out),
    // none stays, and the owner cards go with it.
    void noSubpageOfAFormerServer()
    {
        World w(kOwner, {}, {ownServer()});
        w.show();
        w.page->push(MyServerSubpage::user("usr-2"));
        QVERIFY(w.page->destination());
        w.own->account->clear();
        QVERIFY(waitUntil([&] { return !w.owner->membership(); }));
        settle();
        QVERIFY(w.page->path().isEmpty());
        QVERIFY(!w.page->destination());
        QVERIFY(!w.page->ownerCards());
        QVERIFY(!w.owner->page());
    }

    // After leaving: a limited membership signs out (and asks nothing); any other refreshes the
    // account's status once.
    void afterLeaving()
    {
        {
            World w(QStringLiteral("limited@example.com"), {}, {sharedServer()});
            w.f.model->setIsLoggedIn(true);
            w.page->handleLeave(w.owner);
            w.f.settle();
            QVERIFY(!w.f.model->isLoggedIn());
            QVERIFY(w.statusCalls.isEmpty());
        }
        {
            World w({}, kMember, {sharedServer()});
            w.f.model->setIsLoggedIn(true);
            w.page->handleLeave(w.seat);
            QVERIFY(w.f.model->isLoggedIn());
            QCOMPARE(w.statusCalls, QStringList {kMember});
        }
        {
            World w({}, kMember, {sharedServer()}, nullptr, QStringList {QStringLiteral("-uiTesting")});
            w.f.model->setIsLoggedIn(true);
            w.page->handleLeave(w.seat);
            w.f.settle();
            QVERIFY(w.f.model->isLoggedIn());
            QVERIFY(w.statusCalls.isEmpty());
        }
    }

    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        World owner(kOwner, {}, {ownServer(), dedicatedIP()}, &m_themes(dark));
        renderPage(owner, dark, "my_server_owner", 0);
        renderPage(owner, dark, "my_server_owner_cards", 560);
        owner.page->push(MyServerSubpage::user("usr-2"));
        QTest::qWait(MyServerPage::kTransitionMs + 100);
        renderPage(owner, dark, "my_server_member_page", 0);
        owner.page->push(MyServerSubpage::openPort("usr-2"));
        QTest::qWait(MyServerPage::kTransitionMs + 100);
        renderPage(owner, dark, "my_server_open_port", 0);

        World member({}, kMember, {dedicatedIP(), sharedServer()}, &m_themes(dark));
        renderPage(member, dark, "my_server_member", 0);
    }

private:
    void renderPage(World& w, bool dark, const QString& name, qreal scroll)
    {
        QWidget host;
        host.resize(400, 700);
        auto* background = new design::DriftingMeshBackground(dark ? design::MeshPalette::mainDark() : design::MeshPalette::mainLight(),
                                                               false, &host);
        background->resize(host.size());
        w.page->setParent(&host);
        w.page->resize(host.size());
        host.show();
        QVERIFY(waitUntil([&] { return !w.owner->isLoading() && !w.seat->isLoading(); }));
        settle();
        ui::Environment::setSnapshotScrollOffset(&host, scroll);
        saveRender(host, name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        w.page->setParent(nullptr);
    }
};

QTEST_MAIN(TestMyServerPage)
#include "tst_my_server_page.moc"
