// The celebration overlay and when the main window shows it: the five-second countdown on the
// fake clock with its ring, early close by click or Escape (reported once), a removed overlay
// that never reports, the picture by identifier with its fallback, the body's two parts, the
// confetti layer; and the root view fed from the service stand-in's message feed (a "once"
// celebration shows once, a newer one waits, an identifier with path characters shows no
// picture, sign-out takes it away, a close after an account switch records nothing). Renders at
// 0 s and 3 s in light and dark (build/Orvel/renders/celebration-*.png).
#include "support/AppModelFixture.h"
#include "support/KitThemes.h"
#include "support/MessageFeedSupport.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"

#include "main/RootView.h"
#include "messages/InAppCelebrationView.h"
#include "messages/InAppMessageColors.h"
#include "messages/InAppMessages.h"
#include "resources/ShellImages.h"
#include "ui/Accessibility.h"
#include "ui/LoginConfettiOverlay.h"
#include "ui/Text.h"

#include <QtTest>

using namespace appmodeltest;
using namespace std::chrono_literals;
using Layer = RootView::Layer;

namespace {

const QString kAlice = QStringLiteral("alice@example.com");
const QString kOwner = QStringLiteral("owner@example.com");

InAppMessage celebration(const QString& id, const QString& body = QStringLiteral("Thank you."), bool confetti = false)
{
    InAppMessage m;
    m.id = id;
    m.kind = InAppMessage::Kind::celebration;
    m.placement = {QStringLiteral("launch")};
    m.title = QStringLiteral("Thank you for choosing Orvel");
    m.body = body;
    m.confetti = confetti;
    return m;
}

// An overlay at the window's size on the fixture's clock, recording what it reports.
struct Overlay {
    QList<bool> closes;
    std::unique_ptr<InAppCelebrationView> view;

    Overlay(platform::FakeClock& clock, InAppMessage message, bool dark = false, bool reduceMotion = false)
    {
        view = std::make_unique<InAppCelebrationView>(std::move(message), dark, [this](bool early) { closes << early; },
                                                      nullptr,
                                                      InAppCelebrationView::Options {&clock, [reduceMotion] { return reduceMotion; }});
        view->resize(400, 700);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    InAppCelebrationView* operator->() const { return view.get(); }
};

void passTime(platform::FakeClock& clock, std::chrono::milliseconds by)
{
    clock.advance(by);
    QCoreApplication::processEvents();
}


InAppCelebrationView* overlayOf(const RootView& root)
{
    return qobject_cast<InAppCelebrationView*>(root.layer(Layer::celebration));
}

// The main window signed in, over a store of its own.
struct Window {
    RecordingAlertPresenter alerts;
    std::unique_ptr<InAppMessages> store = makeMessageStore();
    std::unique_ptr<RootView> root;

    Window(AppModel& model, MacTheme& theme, bool show = true)
    {
        root = std::make_unique<RootView>(model, theme, RootView::Pages {},
                                          RootView::Options {&alerts, nullptr, [] { return true; }, nullptr, store.get()});
        root->resize(400, 700);
        if (show)
            root->show();
    }
    InAppCelebrationView* overlay() const { return overlayOf(*root); }
};

// Lets fades run out (real time: they are widget animations).
void settleFades()
{
    QTest::qWait(RootView::kPageFadeMs + 120);
}

} // namespace

class TestCelebration : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    QuietRelease m_release;

    void scriptFeed(const QString& username, const QString& feed) { scriptMessageFeed(m_service, username, feed); }
    // Signs the fixture's model in as the account, with that feed.
    bool signIn(AppModel& model, const QString& username, const QString& feed)
    {
        scriptFeed(username, feed);
        if (!AccountSandbox::signIn(username))
            return false;
        model.setIsLoggedIn(true);
        return true;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init() { m_service.reset(); }
    void cleanup() { TESTBED_VERIFY_SERVICE_CLEAN(m_service); }

    // Without a click the overlay ends by itself once, five seconds after it came on screen, as
    // its ring runs empty.
    void countdownEndsOnce()
    {
        platform::ScopedFakeClock clock;
        Overlay o(clock.clock, celebration(QStringLiteral("launch-thanks")));
        QCOMPARE(o->ring(), 1.0);
        passTime(clock.clock, 3s);
        QCOMPARE(o->remaining(), 2);
        QVERIFY(qAbs(o->ring() - 0.4) < 1e-9);
        passTime(clock.clock, 1999ms);
        QVERIFY(o.closes.isEmpty());
        passTime(clock.clock, 1ms);
        QCOMPARE(o.closes, QList<bool> {false});
        QCOMPARE(o->ring(), 0.0);
        passTime(clock.clock, 10s);
        QCOMPARE(o.closes, QList<bool> {false});
    }

    // A click or Escape ends it early, reported once; the countdown keeps ticking but never
    // reports again.
    void earlyCloseReportsOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("two quick clicks") << "clicks";
        QTest::newRow("Escape") << "escape";
    }
    void earlyCloseReportsOnce()
    {
        QFETCH(QString, how);
        platform::ScopedFakeClock clock;
        Overlay o(clock.clock, celebration(QStringLiteral("launch-thanks")));
        passTime(clock.clock, 2s);
        if (how == QLatin1String("escape")) {
            QTest::keyClick(o.view.get(), Qt::Key_Escape);
        } else {
            // Anywhere on it, the title included.
            QTest::mouseClick(o->titleLabel(), Qt::LeftButton);
            if (how == QLatin1String("clicks"))
                QTest::mouseClick(o.view.get(), Qt::LeftButton, {}, QPoint(20, 20));
        }
        QCOMPARE(o.closes, QList<bool> {true});
        QVERIFY(o->isClosed());
        passTime(clock.clock, 5s);
        QCOMPARE(o.closes, QList<bool> {true});
    }

    // An overlay taken away before it ended (sign-out, the window's reset) never reports: its
    // countdown does not act afterwards.
    void removedOverlayNeverReports()
    {
        platform::ScopedFakeClock clock;
        QList<bool> closes;
        {
            Overlay o(clock.clock, celebration(QStringLiteral("launch-thanks")));
            passTime(clock.clock, 2s);
            closes = o.closes;
        }
        passTime(clock.clock, 10s);
        QVERIFY(closes.isEmpty());
        QCOMPARE(clock.clock.pendingCount(), 0);
    }

    // The picture comes from the app's own artwork by identifier; an unknown identifier, or one
    // that reads as a path (even one that would lead to another picture), shows none and leaves
    // no gap.
    void pictureByIdentifier_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("shows");
        QTest::newRow("drawn for it") << "launch-thanks" << true;
        QTest::newRow("unknown") << "spring-sale" << false;
        QTest::newRow("path") << "x/../../images/AppIcon" << false;
        QTest::newRow("parent") << "../AppIcon" << false;
        QTest::newRow("blank") << "launch thanks" << false;
    }
    void pictureByIdentifier()
    {
        QFETCH(QString, id);
        QFETCH(bool, shows);
        platform::ScopedFakeClock clock;
        Overlay o(clock.clock, celebration(id));
        QCOMPARE(bool(o->pictureView()), shows);
        QCOMPARE(!InAppCelebrationView::picture(o->message()).isNull(), shows);
        const int titleTop = o->titleLabel()->mapTo(o.view.get(), QPoint()).y();
        if (shows) {
            QVERIFY(ui::isHiddenFromAccessibility(o->pictureView()));
            QCOMPARE(o->pictureView()->size(), QSize(140, 158));
            QCOMPARE(titleTop - o->pictureView()->mapTo(o.view.get(), QPoint()).y() - 158, InAppCelebrationView::kSpacing - 2);
        }
        // The content stays centred between the flexible spaces, picture or not (the ring and its
        // spacing lie below the lower one).
        const QWidget* ring = o->ringView();
        const int contentTop = shows ? o->pictureView()->mapTo(o.view.get(), QPoint()).y() : titleTop;
        const QWidget* body = o->bodyParts().constLast()->parentWidget();
        const int contentBottom = body->mapTo(o.view.get(), QPoint()).y() + body->height();
        const int above = contentTop - InAppCelebrationView::kVerticalPadding;
        const int below = ring->mapTo(o.view.get(), QPoint()).y() - contentBottom;
        QVERIFY2(qAbs(below - above - InAppCelebrationView::kSpacing) <= 2, qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
    }

    // Read as a path inside the app's artwork, that identifier would have found the app icon.
    void pathIdentifierWouldReachAnotherPicture()
    {
        QVERIFY(!ShellImages::artwork(QStringLiteral("Celebration-x/../../images/AppIcon")).isNull());
        QVERIFY(!InAppCelebrationView::isPictureId(QStringLiteral("x/../../images/AppIcon")));
        QVERIFY(!InAppCelebrationView::isPictureId(QString(101, QLatin1Char('a'))));
        QVERIFY(InAppCelebrationView::isPictureId(QStringLiteral("bday16_launch-2.1")));
    }

    // The body splits at its first line feed: the first part, a rule, the rest as one text.
    void bodyParts_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("one line") << "Thank you." << QStringList {"Thank you."};
        QTest::newRow("two line feeds") << "First\nSecond\nThird" << QStringList {"First", "Second\nThird"};
        QTest::newRow("none") << "" << QStringList {};
    }
    void bodyParts()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, parts);
        platform::ScopedFakeClock clock;
        Overlay o(clock.clock, celebration(QStringLiteral("spring"), body));
        QStringList shown;
        for (const ui::FitLabel* part : o->bodyParts()) {
            shown << part->text();
            QCOMPARE(part->textStyle().color, QColor(InAppMessageColors::navy()));
        }
        QCOMPARE(shown, parts);
        QCOMPARE(bool(o->bodyRule()), parts.size() == 2);
        if (!parts.isEmpty())
            QCOMPARE(o->bodyParts().first()->parentWidget()->accessibleName(), body); // read as one
        // Named by what it shows, never by its identifier.
        QCOMPARE(o->accessibleName(), QStringLiteral("Thank you for choosing Orvel"));
        QCOMPARE(o->objectName(), QStringLiteral("celebration.spring"));
    }

    // Confetti only when the message asks for it; under reduce motion the layer stays empty.
    void confettiLayer()
    {
        platform::ScopedFakeClock clock;
        Overlay plain(clock.clock, celebration(QStringLiteral("a")));
        QVERIFY(!plain->confettiLayer());
        Overlay calm(clock.clock, celebration(QStringLiteral("b"), QStringLiteral("x"), true), false, true);
        QVERIFY(calm->confettiLayer());
        QVERIFY(!calm->confetti());
        Overlay party(clock.clock, celebration(QStringLiteral("c"), QStringLiteral("x"), true));
        QVERIFY(party->confetti());
        QCOMPARE(party->confetti()->size(), QSize(400, 700));
        QVERIFY(party->confettiLayer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // The veil and the text in both schemes.
    void colours()
    {
        for (bool dark : {false, true}) {
            QImage image = kitCanvas(QSizeF(10, 100), 1, dark ? Qt::black : Qt::white);
            QPainter painter(&image);
            InAppCelebrationView::drawVeil(painter, QRectF(0, 0, 10, 100), dark);
            painter.end();
            const QColor top = dark ? InAppMessageColors::night() : QColor(Qt::white);
            const QColor bottom = dark ? InAppMessageColors::tintDark() : InAppMessageColors::tintLight();
            auto near = [](QColor a, QColor b) {
                return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
            };
            QVERIFY(near(image.pixelColor(5, 0), top));
            QVERIFY(near(image.pixelColor(5, 99), bottom));
            QCOMPARE(InAppCelebrationView::titleColor(dark), dark ? InAppMessageColors::ice() : InAppMessageColors::navy());
            QCOMPARE(InAppCelebrationView::bodyColor(dark), dark ? QColor(Qt::white) : InAppMessageColors::navy());
        }
    }

    // Signed in with a "once" celebration in the feed: the root view shows it after the feed
    // refresh and records it shown; a click closes it early; after a relaunch it is gone.
    void rootViewShowsACelebrationOnce()
    {
        Fixture f;
        AppModel& model = f.make();
        QVERIFY(signIn(model, kAlice, QStringLiteral("celebration.json")));
        {
            Window w(model, f.theme);
            const std::unique_ptr<InAppMessages>& store = w.store;
            RootView& root = *w.root;
            QTRY_VERIFY(w.overlay());
            InAppCelebrationView* overlay = w.overlay();
            QCOMPARE(overlay->message().id, QStringLiteral("launch-thanks"));
            QVERIFY(overlay->pictureView());
            QCOMPARE(root.stack(), (QList<Layer> {Layer::main, Layer::celebration}));
            QVERIFY(store->dismissed().contains(QStringLiteral("launch-thanks"))); // "once": recorded as it shows
            QVERIFY(store->celebration()); // and kept for this run until closed
            QTest::mouseClick(overlay, Qt::LeftButton);
            QVERIFY(!root.layer(Layer::celebration));
            QVERIFY(!store->celebration());
            settleFades();
            QTRY_VERIFY(!root.findChild<InAppCelebrationView*>());
        }
        Window again(model, f.theme, false);
        QTRY_COMPARE(m_service.requests(QStringLiteral("/messages/v1/")).size(), 2);
        QTRY_VERIFY(!again.store->isRefreshing());
        QCoreApplication::processEvents();
        QVERIFY(!again.overlay());
    }

    // The countdown's end closes it as not early; an "always" celebration whose identifier
    // reads as a path shows without a picture and comes back after a relaunch.
    void rootViewCountdownAndPathIdentifier()
    {
        Fixture f;
        AppModel& model = f.make();
        QVERIFY(signIn(model, kAlice, QStringLiteral("celebration-path.json"))); // "always": nothing recorded on showing
        Window w(model, f.theme);
        InAppMessages* store = w.store.get();
        RootView& root = *w.root;
        QTRY_VERIFY(overlayOf(root));
        QCOMPARE(overlayOf(root)->message().id, QStringLiteral("x/../../images/AppIcon"));
        QVERIFY(!overlayOf(root)->pictureView());
        f.advance(5000);
        QVERIFY(!overlayOf(root));
        QVERIFY(store->closedThisOpen().contains(QStringLiteral("x/../../images/AppIcon")));
        auto relaunched = makeMessageStore();
        QVERIFY(relaunched->celebration());
    }

    // Signing out takes the celebration away without recording a close; a newer celebration
    // waits while one is on screen.
    void signOutAndWaiting()
    {
        Fixture f;
        AppModel& model = f.make();
        QVERIFY(signIn(model, kAlice, QStringLiteral("celebration-path.json"))); // "always": nothing recorded on showing
        Window w(model, f.theme);
        InAppMessages* store = w.store.get();
        RootView& root = *w.root;
        QTRY_VERIFY(overlayOf(root));
        const QString shownId = QStringLiteral("x/../../images/AppIcon");
        QCOMPARE(overlayOf(root)->message().id, shownId);

        // A refreshed feed with another celebration first: the one on screen stays.
        QList<InAppMessage> next {celebration(QStringLiteral("launch-thanks"))};
        next << store->messages();
        store->apply(next);
        QCOMPARE(overlayOf(root)->message().id, shownId);

        QPointer<InAppCelebrationView> shown = overlayOf(root);
        model.setIsLoggedIn(false);
        QVERIFY(!root.layer(Layer::celebration));
        f.advance(6000);
        settleFades();
        f.advance(6000);
        QVERIFY(store->closedThisOpen().isEmpty());
    }

    // A celebration shown to one account and closed after another signed in leaves the new
    // account's record alone.
    void closeAfterAccountSwitchRecordsNothing()
    {
        Fixture f;
        AppModel& model = f.make();
        QVERIFY(signIn(model, kAlice, QStringLiteral("celebration-path.json"))); // "always": nothing recorded on showing
        Window w(model, f.theme);
        InAppMessages* store = w.store.get();
        RootView& root = *w.root;
        QTRY_VERIFY(overlayOf(root));
        scriptFeed(kOwner, QStringLiteral("celebration-path.json"));
        QVERIFY(AccountSandbox::signIn(kOwner)); // the settings changed under the window
        overlayOf(root)->closeEarly();
        QVERIFY(store->closedThisOpen().isEmpty());
        QCOMPARE(store->loadedFor(), std::optional<QString>(kOwner));
    }

    void renders()
    {
        for (bool dark : {false, true}) {
            platform::ScopedFakeClock clock;
            InAppMessage m = celebration(QStringLiteral("launch-thanks"),
                                         QStringLiteral("Private wherever you go.\nEvery server and every protocol, one tap away."),
                                         true);
            Overlay o(clock.clock, m, dark);
            const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            saveRender(*o.view, QStringLiteral("celebration-0s-%1").arg(scheme));
            passTime(clock.clock, 3s);
            saveRender(*o.view, QStringLiteral("celebration-3s-%1").arg(scheme));
        }
    }
};

QTEST_MAIN(TestCelebration)
#include "tst_celebration.moc"
