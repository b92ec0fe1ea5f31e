// The message card and where it is placed: the card's layout and colours by its fields, the
// server list's cards and the menu's messages fed from the service stand-in's message feed
// (shown and closed reported to the store, the show rules across a relaunch, the https-only
// link, an account switch), and renders of both kinds of card in light and dark
// (build/Orvel/renders/message-card-*.png).
#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/MessageFeedSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include "main/RootView.h"
#include "main/WindowRouting.h"
#include "menu/MenuHome.h"
#include "menu/MenuScreen.h"
#include "messages/InAppMessageCard.h"
#include "messages/InAppMessageCards.h"
#include "messages/InAppMessageColors.h"
#include "messages/InAppMessages.h"
#include "servers/ServerListScreen.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/MacSearchField.h"
#include "ui/MenuCard.h"
#include "ui/StyledButton.h"
#include "ui/Text.h"

#include <QVBoxLayout>
#include <QtTest>

using namespace appmodeltest;

namespace {

const QString kAlice = QStringLiteral("alice@example.com");
const QString kOwner = QStringLiteral("owner@example.com");

InAppMessage cardMessage(const QString& title, const QString& body, bool withAction)
{
    InAppMessage m;
    m.id = QStringLiteral("card-1");
    m.kind = InAppMessage::Kind::card;
    m.placement = {QStringLiteral("countries_top")};
    m.show = InAppMessage::Show::untilClosed;
    m.title = title;
    m.body = body;
    m.confetti = true; // means nothing to a card
    if (withAction)
        m.action = InAppMessage::Action {QStringLiteral("See them"), InAppMessage::Action::Kind::openURL,
                                         QUrl(QStringLiteral("https://orvel.test/locations")), std::nullopt};
    return m;
}

QStringList ids(const QList<InAppMessageCard*>& cards)
{
    QStringList out;
    for (const InAppMessageCard* card : cards)
        out << card->message().id;
    return out;
}

QRect inCard(const QWidget* child, const QWidget* card)
{
    return QRect(child->mapTo(card, QPoint(0, 0)), child->size());
}

// A store over the standard defaults of the sandbox, for whoever is signed in.

void refresh(InAppMessages& store)
{
    QCoro::waitFor(store.refresh());
}

// Signs in and fetches the account's feed into a fresh store.
std::unique_ptr<InAppMessages> feedOf(const QString& username)
{
    if (!AccountSandbox::signIn(username))
        return nullptr;
    auto store = makeMessageStore();
    refresh(*store);
    return store;
}

} // namespace

class TestMessageCards : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;

    void scriptFeed(const QString& username, const QString& feed) { scriptMessageFeed(m_service, username, feed); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init() { m_service.reset(); }
    void cleanup() { TESTBED_VERIFY_SERVICE_CLEAN(m_service); }

    // What the card shows for its fields: title and body as sent, the close button only when it
    // may close, the pill at the leading edge as wide as its label, the paddings and colours.
    void cardLayout_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<bool>("canClose");
        QTest::addColumn<bool>("tinted");
        QTest::addColumn<bool>("dark");
        QTest::newRow("everything, tinted, light") << "New locations" << "Twelve new cities." << true << true << true << false;
        QTest::newRow("untinted, dark") << "New locations" << "Twelve new cities." << true << true << false << true;
        QTest::newRow("body only") << "" << "<b>Markup</b> stays text." << false << true << true << false;
        QTest::newRow("title only, no close") << "Only a title" << "" << false << false << false << false;
    }
    void cardLayout()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, withAction);
        QFETCH(bool, canClose);
        QFETCH(bool, tinted);
        QFETCH(bool, dark);
        KitThemes themes;
        QList<InAppMessage::Action> actions;
        int closes = 0;
        const InAppMessage message = cardMessage(title, body, withAction);
        InAppMessageCard card(themes(dark), message, dark, tinted, canClose,
                              [&](const InAppMessage::Action& a) { actions << a; }, [&] { ++closes; });
        card.resize(300, card.heightForWidth(300) > 0 ? card.heightForWidth(300) : card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));

        const int side = tinted ? InAppMessageCard::kTintedSide : InAppMessageCard::kPlainSide;
        QCOMPARE(card.accessibleName(), title.isEmpty() ? body : title);
        QCOMPARE(card.objectName(), QStringLiteral("message.card-1"));
        QCOMPARE(bool(card.titleLabel()), !title.isEmpty());
        QCOMPARE(bool(card.bodyLabel()), !body.isEmpty());
        // The first text starts at the top of the column, at the leading padding.
        QWidget* first = card.titleLabel() ? static_cast<QWidget*>(card.titleLabel()) : card.bodyLabel();
        QCOMPARE(inCard(first, &card).topLeft(), QPoint(side, InAppMessageCard::kVertical));
        if (card.bodyLabel()) {
            QCOMPARE(card.bodyLabel()->text(), body);
            QCOMPARE(card.bodyLabel()->textStyle().color, InAppMessageCard::bodyColor(dark));
        }
        if (card.titleLabel())
            QCOMPARE(card.titleLabel()->textStyle().color, dark ? InAppMessageColors::ice() : InAppMessageColors::navy());

        QCOMPARE(bool(card.closeButton()), canClose);
        const int textRight = inCard(first, &card).right();
        if (canClose) {
            const QRect close = inCard(card.closeButton(), &card);
            QCOMPARE(close.size(), QSize(InAppMessageCard::kCloseSide, InAppMessageCard::kCloseSide));
            QCOMPARE(close.right(), card.width() - side - 1);
            QCOMPARE(close.top(), InAppMessageCard::kVertical);
            QCOMPARE(card.closeButton()->objectName(), QStringLiteral("message.card-1.close"));
            QCOMPARE(card.closeButton()->accessibleName(), L10n(QStringLiteral("messageClose")));
            QVERIFY(textRight < close.left());
            QTest::mouseClick(card.closeButton(), Qt::LeftButton);
            QCOMPARE(closes, 1);
        } else {
            QCOMPARE(textRight, card.width() - side - 1); // the column takes the whole width
        }

        QCOMPARE(bool(card.actionButton()), withAction);
        if (withAction) {
            ui::StyledButton* pill = card.actionButton();
            const QRect at = inCard(pill, &card);
            QCOMPARE(at.left(), side);
            QCOMPARE(at.height(), int(InAppMessageCard::kPillHeight));
            QVERIFY(at.width() < card.width() - 2 * side); // as wide as its label, not stretched
            QCOMPARE(at.bottom(), card.height() - InAppMessageCard::kVertical - 1);
            QCOMPARE(pill->text(), QStringLiteral("See them"));
            QCOMPARE(pill->objectName(), QStringLiteral("message.card-1.action"));
            // The pill's fill and the card's ground, light navy or ice.
            const QImage picture = card.grab().toImage();
            QCOMPARE(picture.pixelColor(at.left() + 4, at.center().y()), InAppMessageCard::pillColor(dark));
            QCOMPARE(InAppMessageCard::pillLabelColor(dark), dark ? InAppMessageColors::navy() : QColor(Qt::white));
            const QColor ground = picture.pixelColor(card.width() / 2, 2);
            QCOMPARE(ground.alpha() == 0, !tinted);
            if (tinted)
                QCOMPARE(ground, InAppMessageCard::tintColor(dark));
            QTest::mouseClick(pill, Qt::LeftButton);
            QCOMPARE(actions, QList<InAppMessage::Action> {*message.action});
        }
    }

    // A long body wraps over as many lines as it needs and the card grows with it.
    void longBodyGrows()
    {
        KitThemes themes;
        InAppMessageCard shortCard(themes.light, cardMessage(QStringLiteral("T"), QStringLiteral("One line."), false), false,
                                   true, true, {}, {});
        InAppMessageCard longCard(themes.light, cardMessage(QStringLiteral("T"), QStringLiteral("A long body. ").repeated(20), false),
                                  false, true, true, {}, {});
        QVERIFY(longCard.heightForWidth(300) > shortCard.heightForWidth(300) + 4 * 14);
    }

    // Only an https open-url action has a link; screens and plain http have none.
    void linkIsHttpsOnly()
    {
        using Kind = InAppMessage::Action::Kind;
        QCOMPARE(InAppMessage::Action({QStringLiteral("Go"), Kind::openURL, QUrl(QStringLiteral("https://orvel.test/a")), {}}).link(),
                 std::optional<QUrl>(QUrl(QStringLiteral("https://orvel.test/a"))));
        QVERIFY(!InAppMessage::Action({QStringLiteral("Go"), Kind::openURL, QUrl(QStringLiteral("http://orvel.test/a")), {}}).link());
        QVERIFY(!InAppMessage::Action({QStringLiteral("Go"), Kind::openURL, QUrl(QStringLiteral("javascript:alert(1)")), {}}).link());
        QVERIFY(!InAppMessage::Action({QStringLiteral("Go"), Kind::openScreen, std::nullopt, QStringLiteral("settings")}).link());
    }

    // The server list under the search bar, fed from the stand-in's feed: the "until closed"
    // card with its https link, the "always" card without a close button and without the http
    // link it was sent with; a search hides them; closing folds the card away and it stays
    // gone after a relaunch, while the "always" card comes back.
    void serverListCards()
    {
        Fixture f;
        AppModel& model = f.make();
        auto store = feedOf(kAlice);
        QVERIFY(store);
        QList<QUrl> opened;
        {
            RecordingAlertPresenter alerts;
            ServerListScreen page(model, f.theme, alerts, [&](const QUrl& url) { opened << url; }, [] {});
            page.resize(400, 700);
            page.showMessages(*store);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            InAppMessageCards* cards = page.messageCards();
            QCOMPARE(ids(cards->cards()), (QStringList {QStringLiteral("servers-new"), QStringLiteral("servers-pinned")}));
            InAppMessageCard* fresh = cards->card(QStringLiteral("servers-new"));
            InAppMessageCard* pinned = cards->card(QStringLiteral("servers-pinned"));
            QVERIFY(fresh->isTinted());
            QCOMPARE(fresh->width(), InAppMessageCards::kServerListWidth);
            QVERIFY(fresh->closeButton());
            QVERIFY(!pinned->closeButton()); // shows always
            QVERIFY(!pinned->actionButton()); // its link was plain http
            QCOMPARE(pinned->bodyLabel()->text(), QStringLiteral("Choose Stealth where networks block VPNs."));
            // Under the search bar, 16 between the cards.
            QVERIFY(fresh->mapTo(&page, QPoint()).y() > page.searchField()->mapTo(&page, QPoint()).y());
            QCOMPARE(pinned->mapTo(&page, QPoint()).y() - fresh->mapTo(&page, QPoint()).y(),
                     fresh->height() + InAppMessageCards::kServerListGap);

            QTest::mouseClick(fresh->actionButton(), Qt::LeftButton);
            QCOMPARE(opened, QList<QUrl> {QUrl(QStringLiteral("https://orvel.test/locations"))});

            page.setQuery(QStringLiteral("ger"));
            QVERIFY(!cards->isVisible());
            page.setQuery(QString());
            QVERIFY(cards->isVisible());

            QPointer<QWidget> folding = fresh->parentWidget();
            QTest::mouseClick(fresh->closeButton(), Qt::LeftButton);
            QVERIFY(store->dismissed().contains(QStringLiteral("servers-new")));
            QCOMPARE(ids(cards->cards()), QStringList {QStringLiteral("servers-pinned")});
            QTRY_VERIFY(!folding);
        }
        auto relaunched = makeMessageStore();
        QStringList left;
        for (const InAppMessage& m : relaunched->cards())
            left << m.id;
        QCOMPARE(left, QStringList {QStringLiteral("servers-pinned")});
    }

    // In the window, drawn under the search bar, the cards' buttons come next by Tab, before the
    // thousands of server rows; after them Tab goes on into the list.
    void serverListCardsComeFirstByTab()
    {
        Fixture f;
        f.catalogue.list.clear();
        for (int i = 0; i < 2000; ++i)
            f.catalogue.list << server(QStringLiteral("Country %1").arg(i), QStringLiteral("s%1.test").arg(i));
        AppModel& model = f.make();
        model.setIsLoggedIn(true);
        auto store = feedOf(kAlice);
        QVERIFY(store);
        RecordingAlertPresenter alerts;
        RootView::Pages pages;
        pages.serverList = [&](RootView::Action onClose) {
            auto* page = new ServerListScreen(model, f.theme, alerts, [](const QUrl&) {}, std::move(onClose));
            page->showMessages(*store);
            return page;
        };
        RootView root(model, f.theme, pages, {&alerts, nullptr, [] { return true; }, nullptr});
        root.resize(400, 700);
        root.show();
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        platform::NotificationCenter::defaultCenter().post(WindowRouting::openServers);
        auto* page = qobject_cast<ServerListScreen*>(root.layer(RootView::Layer::servers));
        QVERIFY(page);
        InAppMessageCard* fresh = page->messageCards()->card(QStringLiteral("servers-new"));
        QVERIFY(fresh && fresh->actionButton() && fresh->closeButton());
        page->searchField()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> reached;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QVERIFY(fresh->isAncestorOf(reached.at(0)));
        QVERIFY(fresh->isAncestorOf(reached.at(1)));
        QVERIFY(page->isAncestorOf(reached.at(2)) && !page->messageCards()->isAncestorOf(reached.at(2)));
    }

    // A card that shows always cannot be closed from the view; closing it in the store hides it
    // until the next launch only.
    void alwaysCardReturnsAfterRelaunch()
    {
        Fixture f;
        f.make();
        auto store = feedOf(kAlice);
        QVERIFY(store);
        InAppMessageCards cards(f.theme, *store, InAppMessageCards::Place::serverList, {});
        const InAppMessage pinned = cards.card(QStringLiteral("servers-pinned"))->message();
        store->close(pinned, false);
        QVERIFY(!cards.card(QStringLiteral("servers-pinned")));
        auto relaunched = makeMessageStore();
        InAppMessageCards again(f.theme, *relaunched, InAppMessageCards::Place::serverList, {});
        QVERIFY(again.card(QStringLiteral("servers-pinned")));
    }

    // The menu's messages at the top of the account tab, each inside a menu card, untinted; the
    // "once" message is recorded when it comes on screen and stays for this run until closed.
    void menuMessages()
    {
        Fixture f;
        AppModel& model = f.make();
        auto store = feedOf(kAlice);
        QVERIFY(store);
        QList<QUrl> opened;
        MenuScreen::Options options;
        options.hasMembership = [] { return false; };
        options.defaultTab = MenuTab::account;
        options.accountTab = [](MenuScreen&, MenuHome&) { return new QWidget; };
        options.messageCards = [&](MenuHome&) -> QWidget* {
            return new InAppMessageCards(f.theme, *store, InAppMessageCards::Place::menu, [&](const QUrl& url) { opened << url; });
        };
        MenuScreen screen(model, f.theme, [] {}, options);
        screen.resize(400, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* cards = screen.home()->findChild<InAppMessageCards*>();
        QVERIFY(cards);
        QCOMPARE(ids(cards->cards()), QStringList {QStringLiteral("menu-tip")});
        InAppMessageCard* tip = cards->card(QStringLiteral("menu-tip"));
        QVERIFY(!tip->isTinted());
        QVERIFY(qobject_cast<ui::MenuCard*>(tip->parentWidget()));
        QVERIFY(store->dismissed().contains(QStringLiteral("menu-tip"))); // shown once: recorded
        QVERIFY(tip->isVisible());
        // Its action names a screen: nothing happens in the menu.
        QTest::mouseClick(tip->actionButton(), Qt::LeftButton);
        QVERIFY(opened.isEmpty());
        QTest::mouseClick(tip->closeButton(), Qt::LeftButton);
        QVERIFY(cards->cards().isEmpty());
        QTRY_VERIFY(!cards->isVisible());
    }

    // A→B→A: each account sees only its own state; a card of A still on screen after B signed
    // in closes nothing in B's record.
    void accountSwitch()
    {
        Fixture f;
        f.make();
        scriptFeed(kOwner, QStringLiteral("celebration.json"));
        auto store = feedOf(kAlice);
        QVERIFY(store);
        InAppMessageCards cards(f.theme, *store, InAppMessageCards::Place::serverList, {});
        cards.card(QStringLiteral("servers-new"))->closeButton()->click();
        QVERIFY(store->dismissed().contains(QStringLiteral("servers-new")));

        QVERIFY(AccountSandbox::signIn(kOwner));
        refresh(*store);
        QVERIFY(store->cards().isEmpty());
        QCOMPARE(store->celebration()->id, QStringLiteral("launch-thanks"));
        QVERIFY(!store->dismissed().contains(QStringLiteral("servers-new")));

        QVERIFY(AccountSandbox::signIn(kAlice));
        QStringList shown;
        for (const InAppMessage& m : store->cards())
            shown << m.id;
        QCOMPARE(shown, QStringList {QStringLiteral("servers-pinned")});
        QVERIFY(store->dismissed().contains(QStringLiteral("servers-new")));
        QVERIFY(!store->dismissed().contains(QStringLiteral("launch-thanks")));
    }

    // A view that took a message for one account and is closed after another signed in records
    // nothing (both accounts get the same feed here).
    void staleCloseLandsNowhere()
    {
        Fixture f;
        f.make();
        auto store = feedOf(kAlice);
        QVERIFY(store);
        InAppMessageCards cards(f.theme, *store, InAppMessageCards::Place::serverList, {});
        QPointer<InAppMessageCard> aliceCard = cards.card(QStringLiteral("servers-new"));
        QVERIFY(AccountSandbox::signIn(kOwner)); // nothing has asked the store yet
        QVERIFY(aliceCard);
        aliceCard->closeButton()->click();
        refresh(*store);
        QVERIFY(!store->dismissed().contains(QStringLiteral("servers-new")));
        QVERIFY(cards.card(QStringLiteral("servers-new")));
        QVERIFY(cards.card(QStringLiteral("servers-new")) != aliceCard.data());
    }

    void renders()
    {
        KitThemes themes;
        InAppMessage m = cardMessage(QStringLiteral("New locations"), QStringLiteral("Twelve new cities this month, from Lima to Osaka."),
                                     true);
        for (bool dark : {false, true}) {
            const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (bool tinted : {true, false}) {
                QWidget ground;
                ground.setAutoFillBackground(true);
                QPalette palette;
                palette.setColor(QPalette::Window, dark ? QColor(20, 27, 58) : QColor(236, 241, 250));
                ground.setPalette(palette);
                auto* layout = new QVBoxLayout(&ground);
                layout->setContentsMargins(20, 20, 20, 20);
                auto* card = new InAppMessageCard(themes(dark), m, dark, tinted, true, {}, {});
                if (tinted) {
                    card->setFixedWidth(InAppMessageCards::kServerListWidth);
                    layout->addWidget(card);
                } else {
                    auto* menuCard = new ui::MenuCard(themes(dark), QString(), 0);
                    menuCard->addContent(card);
                    menuCard->setFixedWidth(368);
                    layout->addWidget(menuCard);
                }
                ground.resize(tinted ? 340 : 408, layout->heightForWidth(tinted ? 340 : 408) > 0
                                                        ? layout->heightForWidth(tinted ? 340 : 408)
                                                        : ground.sizeHint().height());
                ground.show();
                QVERIFY(QTest::qWaitForWindowExposed(&ground));
                if (QWidget* focused = ground.focusWidget())
                    focused->clearFocus();
                saveRender(ground, QStringLiteral("message-card-%1-%2").arg(tinted ? QStringLiteral("serverlist") : QStringLiteral("menu"), scheme));
            }
        }
    }
};

QTEST_MAIN(TestMessageCards)
#include "tst_message_cards.moc"
