// The breach page's widgets offscreen, over a store that talks to the service stand-in: what
// shows for a clean account, one with breaches, a running check, a refused check and a failed
// load; the row, sections, list, settings, watched addresses, add page and removal driven as a
// user would; failures shown as the page's notice. Pictures of the page in its main states,
// light and dark, go to build/Orvel/renders/breach-page-*.png.
#include <support/AccountSandbox.h>
#include <support/BreachServiceSupport.h>
#include <support/KitThemes.h>
#include <support/RecordingAlertPresenter.h>
#include <support/ScreenRender.h>

#include "breach/BreachDetailView.h"
#include "breach/BreachHeroBlock.h"
#include "breach/BreachLetterTile.h"
#include "breach/BreachPageParts.h"
#include "breach/BreachRadar.h"
#include "breach/BreachScannerPage.h"
#include "breach/BreachScannerStore.h"
#include "breach/BreachText.h"
#include "breach/MacBreachAddEmailPage.h"
#include "account/SheetParts.h"
#include "resources/L10n.h"

#include <ui/Accessibility.h>
#include <ui/IconButtons.h>
#include <ui/RevealBox.h>
#include <ui/SnapshotScroll.h>
#include <ui/Text.h>

#include "AnalyticsManagerSpy.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using testbed::EndpointOverride;

Q_DECLARE_METATYPE(EndpointOverride)

namespace {

const QString kAlice = QStringLiteral("alice@example.com");
const QString kWork = QStringLiteral("alice.work@example.com");

QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

QJsonObject breach(const QString& name, const QString& title, const QJsonArray& classes, const QJsonArray& emails,
                   qint64 accounts, const QString& acknowledgedAt = {})
{
    return {{"name", name},          {"title", title},        {"domain", name.toLower() + ".example"},
            {"breach_date", "2019-05-24"}, {"pwn_count", accounts}, {"data_classes", classes},
            {"found_at", "2026-01-01T11:58:00Z"}, {"acknowledged_at", acknowledgedAt}, {"emails", emails}};
}

QJsonArray someBreaches()
{
    return {breach("Canvas", "Canvas Studio", {"Email addresses", "Passwords", "Usernames", "IP addresses"}, {kAlice, kWork}, 137272116),
            breach("Forum", "Forum Hub", {"Email addresses", "Names", "Phone numbers", "Dates of birth"}, {kWork}, 1500),
            breach("Atlas", "Atlas Maps", {"Email addresses"}, {kAlice}, 98000, "2026-01-01T10:00:00Z")};
}

QJsonObject address(const QString& email, const QString& kind, const QString& state, const QString& status, int total = 0,
                    int unreviewed = 0)
{
    return {{"email", email}, {"kind", kind}, {"state", state}, {"status", status}, {"total", total}, {"unreviewed", unreviewed},
            {"checked_at", "2026-01-01T09:00:00Z"}};
}

QJsonObject report(const QJsonArray& breaches, const QJsonArray& emails, int limit, const QJsonObject& watch = {})
{
    QJsonObject w {{"enabled", true}, {"email_alerts", true}, {"status", breaches.isEmpty() ? "ok" : "found"},
                   {"checked_at", "2026-01-01T09:00:00Z"}, {"next_check", "2026-01-01T21:00:00Z"}};
    for (auto it = watch.begin(); it != watch.end(); ++it)
        w.insert(it.key(), it.value());
    return {{"eligible", true}, {"email", kAlice}, {"watch", w}, {"breaches", breaches}, {"emails", emails}, {"limit", limit}};
}

QJsonObject oneAddress(const QJsonArray& breaches = {}, const QJsonObject& watch = {})
{
    return report(breaches, {address(kAlice, "login", "active", breaches.isEmpty() ? "ok" : "found")}, 1, watch);
}

QJsonObject twoAddresses(const QJsonArray& breaches = someBreaches())
{
    return report(breaches,
                  {address(kAlice, "login", "active", "found", 2, 1), address(kWork, "extra", "active", "found", 2, 2),
                   QJsonObject {{"email", "old@example.org"}, {"kind", "extra"}, {"state", "pending"}, {"status", "new"},
                                {"can_resend_at", "2026-01-01T11:00:00Z"}}},
                  4);
}

// The panel's backdrop behind the page, as the menu panel draws it.
QColor backdrop(bool dark)
{
    return dark ? QColor(0x0B, 0x10, 0x30) : QColor(0xF4, 0xF4, 0xF6);
}

} // namespace

class TestBreachPage : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<BreachScannerStore> m_store;
    RecordingAlertPresenter m_alerts;
    KitThemes m_themes;

    // Alice's scanner on the service starts from this report.
    void serve(const QJsonObject& body, const QJsonObject& extra = {}) { serveBreachScanner(m_service, kAlice, body, extra); }

    // The page shown, its first load done.
    std::unique_ptr<BreachScannerPage> open(bool dark = false)
    {
        auto page = std::make_unique<BreachScannerPage>(*m_store, m_themes(dark), m_alerts);
        page->resize(400, 700);
        page->show();
        [&] { QTRY_VERIFY(!m_store->isLoading() && (m_store->report() || m_store->lastError())); }();
        QCoreApplication::processEvents();
        return page;
    }

    template <typename T = QWidget>
    static T* find(QWidget* root, const QString& identifier)
    {
        return qobject_cast<T*>(ui::findByIdentifier(root, identifier));
    }

    static QString label(QWidget* root, const QString& identifier)
    {
        auto* view = find<ui::FitLabel>(root, identifier);
        return view ? view->text() : QStringLiteral("<none>");
    }

    static void press(QWidget* root, const QString& identifier)
    {
        auto* button = find<QAbstractButton>(root, identifier);
        QVERIFY2(button, qPrintable(identifier));
        QVERIFY2(button->isEnabled(), qPrintable(identifier));
        button->click();
    }

    int requests(const char* path) const { return int(m_service.requests(QLatin1String(path)).size()); }

    // The page at the height of everything it shows, drawn on the panel's backdrop.
    static QImage picture(BreachScannerPage& page, bool dark)
    {
        if (QWidget* column = page.column())
            page.resize(400, std::max(700, column->heightForWidth(400) > 0 ? column->heightForWidth(400) : column->sizeHint().height()));
        QCoreApplication::processEvents();
        ui::Environment::setSnapshotting(&page, true);
        QImage image = kitCanvas(QSizeF(page.size()), 2, backdrop(dark));
        QPainter painter(&image);
        page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        ui::Environment::setSnapshotting(&page, false);
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError()));
    }

    void init()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        l10n::setLanguage(l10n::developmentLanguage);
        m_sandbox = std::make_unique<AccountSandbox>();
        m_clock = std::make_unique<platform::ScopedFakeClock>();
        m_service.reset();
        QVERIFY(AccountSandbox::signIn(kAlice));
        m_store = std::make_unique<BreachScannerStore>(std::make_shared<VPNAPIBreachService>(),
                                                       std::make_shared<analytics::AnalyticsManagerSpy>());
    }

    void cleanup()
    {
        m_store.reset();
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        m_clock.reset();
        m_sandbox.reset();
    }

    // A clean account: the good news, the settings, no findings and no address card.
    void cleanAccount()
    {
        serve(oneAddress());
        auto page = open();
        QWidget* column = page->column();
        QVERIFY(column);
        QCOMPARE(label(column, "breachScanner.status"), text("breachNoBreaches"));
        QVERIFY(find(column, "breachScanner.goodNews"));
        QVERIFY(find(column, "breachScanner.settings"));
        QVERIFY(!find(column, "breachScanner.nextToReview") && !find(column, "breachScanner.emails"));
        QVERIFY(!find(column, "breachScanner.allBreaches"));
        QVERIFY(!page->backButton()->isVisible());
        QCOMPARE(requests("/dbs/breaches/"), 1);
        page->hide();
        page->show(); // every showing loads again
        QTRY_COMPARE(requests("/dbs/breaches/"), 2);
    }

    // Breaches to review: the next one in full; marking it reviewed brings the next; details
    // opens the detail in place of the column and back returns.
    void reviewTheNextBreach()
    {
        serve(oneAddress(someBreaches()));
        auto page = open();
        QWidget* column = page->column();
        QCOMPARE(label(column, "breachScanner.status"), BreachText::foundIn(3));
        QCOMPARE(label(column, "breachScanner.row.title"), QStringLiteral("Canvas Studio"));
        QVERIFY(find<BreachHeroBlock>(column, "breachScanner.hero")->hero().number == "2");

        press(column, "breachScanner.markReviewed");
        QTRY_COMPARE(label(page->column(), "breachScanner.row.title"), QStringLiteral("Forum Hub"));
        QCOMPARE(m_service.requests("/dbs/breaches/ack/").at(0).json().value("name").toString(), QStringLiteral("Canvas"));

        press(page->column(), "breachScanner.details");
        auto* detail = qobject_cast<BreachDetailView*>(page->content());
        QVERIFY(detail);
        QCOMPARE(detail->name(), QStringLiteral("Forum"));
        QVERIFY(detail->isPage());
        QVERIFY(page->backButton()->isVisible());
        QCOMPARE(page->backButton()->objectName(), QStringLiteral("breachScanner.back"));
        page->backButton()->click();
        QVERIFY(page->column());
        QVERIFY(!page->backButton()->isVisible());
    }

    // The sections open one at a time; the list of all breaches marks them all reviewed.
    void sectionsAndTheList()
    {
        serve(oneAddress(someBreaches()));
        auto page = open();
        press(page->column(), "breachScanner.exposed");
        QWidget* chips = find(page->column(), "breachScanner.exposed.content");
        QVERIFY(chips);
        QCOMPARE(chips->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 6); // top six of seven
        press(page->column(), "breachScanner.whatToDo");
        QVERIFY(find(page->column(), "breachScanner.whatToDo.content"));
        m_clock->clock.advance(300ms); // the exposed section folds away, then leaves
        QTRY_VERIFY(!find(page->column(), "breachScanner.exposed.content"));

        press(page->column(), "breachScanner.allBreaches");
        QCOMPARE(label(page->column(), "breachScanner.allBreaches.title"), BreachText::allWith(kAlice));
        QVERIFY(find(page->column(), "breachScanner.breach.Atlas"));
        press(page->column(), "breachScanner.breach.Atlas");
        QCOMPARE(qobject_cast<BreachDetailView*>(page->content())->name(), QStringLiteral("Atlas"));
        page->backButton()->click(); // back to the list, not the overview
        QVERIFY(find(page->column(), "breachScanner.markAllReviewed"));
        press(page->column(), "breachScanner.markAllReviewed");
        QTRY_VERIFY(!find(page->column(), "breachScanner.markAllReviewed"));
        QVERIFY(m_service.requests("/dbs/breaches/ack/").at(0).json().value("all").toBool());
        page->backButton()->click();
        QCOMPARE(label(page->column(), "breachScanner.status"), BreachText::foundIn(3));
    }

    // A section opens and closes over a quarter second on the app's clock (ease in and out): its
    // content unfolds and fades in while the chevron turns, then folds away and leaves the column.
    // The list of all breaches, an address and the way back fade in over the column's last look.
    // Frames come at most 30 times a second and only while the page shows; hidden, a change shows
    // its end at once.
    void sectionsAndSubPagesAnimate()
    {
        using Section = BreachScannerPage::Section;
        serve(twoAddresses());
        auto page = open();
        design::Ticker& ticker = page->ticker();
        QVERIFY(ticker.intervalMs() >= 1000 / 30);
        QVERIFY(!ticker.isTicking());
        const auto frameAt = [&](std::chrono::milliseconds after) {
            m_clock->clock.advance(after);
            Q_EMIT ticker.tick();
            QCoreApplication::processEvents();
        };

        press(page->column(), "breachScanner.exposed");
        auto* reveal = find<ui::RevealBox>(page->column(), "breachScanner.exposed.reveal");
        auto* chevron = find<BreachSymbol>(page->column(), "breachScanner.exposed.chevron");
        QVERIFY(reveal && chevron);
        QVERIFY(ticker.isTicking());
        QCOMPARE(reveal->fraction(), 0.0);
        QCOMPARE(reveal->height(), 0);
        QCOMPARE(chevron->turn(), 0.0);
        frameAt(125ms);
        QVERIFY2(reveal->fraction() > 0.4 && reveal->fraction() < 0.6, qPrintable(QString::number(reveal->fraction())));
        QCOMPARE(chevron->turn(), 180 * reveal->fraction());
        QVERIFY(reveal->content()->graphicsEffect()); // fading in
        const int halfway = reveal->sizeHint().height();
        frameAt(150ms);
        QCOMPARE(reveal->fraction(), 1.0);
        QCOMPARE(chevron->turn(), 180.0);
        QVERIFY(!reveal->content()->graphicsEffect());
        QVERIFY(reveal->sizeHint().height() > halfway);
        QVERIFY(!ticker.isTicking());

        press(page->column(), "breachScanner.exposed");
        reveal = find<ui::RevealBox>(page->column(), "breachScanner.exposed.reveal");
        QVERIFY(reveal); // still there while it folds
        frameAt(125ms);
        QVERIFY(reveal->fraction() > 0.4 && reveal->fraction() < 0.6);
        QVERIFY(find<BreachSymbol>(page->column(), "breachScanner.exposed.chevron")->turn() > 0);
        frameAt(150ms);
        QVERIFY(!find(page->column(), "breachScanner.exposed.reveal"));
        QCOMPARE(find<BreachSymbol>(page->column(), "breachScanner.exposed.chevron")->turn(), 0.0);

        for (const QString& step : {QStringLiteral("breachScanner.allBreaches"), QStringLiteral("back"),
                                    QStringLiteral("breachScanner.emailRow.") + kWork, QStringLiteral("back")}) {
            if (step == "back")
                page->backButton()->click();
            else
                press(page->column(), step);
            QVERIFY2(page->leavingView(), qPrintable(step));
            QCOMPARE(page->columnArrival(), 0.0);
            frameAt(125ms);
            const double arrival = page->columnArrival();
            QVERIFY2(arrival > 0.4 && arrival < 0.6, qPrintable(step));
            QVERIFY(page->leavingView());
            frameAt(150ms);
            QVERIFY2(!page->leavingView(), qPrintable(step));
            QVERIFY(!page->column()->parentWidget()->parentWidget()->graphicsEffect());
        }

        page->hide();
        page->state().toggle(Section::todo);
        QVERIFY(!ticker.isTicking());
        QCOMPARE(page->sectionOpenness(Section::todo), 1.0);
        QCOMPARE(find<ui::RevealBox>(page->column(), "breachScanner.whatToDo.reveal")->fraction(), 1.0);
        // Opening an address closes the open section without a fold: the new look comes in whole.
        page->state().openAddress(kWork);
        QCOMPARE(page->sectionOpenness(Section::todo), 0.0);
        QVERIFY(!page->leavingView());
    }

    // The sub-pages start below the back button and scroll without passing under it, also where
    // a host's header pushes the button down (the menu panel's): the detail's letter tile and the
    // list's heading stand clear of it.
    void subPagesClearTheBackButton()
    {
        serve(twoAddresses());
        auto page = open();
        page->setCornerInsets({16 + 44, 16});
        const auto top = [&](QWidget* widget) { return widget->mapTo(page.get(), QPoint()).y(); };
        const int backBottom = page->backButton()->geometry().bottom();

        press(page->column(), "breachScanner.allBreaches");
        QVERIFY(top(find(page->column(), "breachScanner.allBreaches.title")) > page->backButton()->geometry().bottom());
        auto* scroll = page->column()->parentWidget()->parentWidget();
        QVERIFY(top(scroll) > page->backButton()->geometry().bottom());

        press(page->column(), "breachScanner.breach.Canvas");
        auto* detail = qobject_cast<BreachDetailView*>(page->content());
        QVERIFY(detail);
        QCoreApplication::processEvents();
        QVERIFY(page->backButton()->isVisible());
        QCOMPARE(page->backButton()->geometry().top(), 60);
        QVERIFY(backBottom <= page->backButton()->geometry().bottom());
        auto* tile = detail->content()->findChild<BreachLetterTile*>();
        QVERIFY(tile);
        QVERIFY2(top(tile) > page->backButton()->geometry().bottom(), qPrintable(QString::number(top(tile))));
        QVERIFY(top(detail->scrollArea()->viewport()) > page->backButton()->geometry().bottom());
        // Without a header the tile stands where the detail puts it, from 61 points down.
        const int underHeader = top(tile);
        page->setCornerInsets({7, 16});
        QCoreApplication::processEvents();
        QVERIFY(top(tile) >= BreachDetailView::kContentTop && top(tile) < underHeader);
    }

    // A check in progress shows the radar while the store polls, and the result when it ends.
    void checkInProgress()
    {
        // Alice's fixture scanner: a check runs for one poll, then finds breaches.
        auto page = open();
        QCOMPARE(label(page->column(), "breachScanner.status"), text("breachNoBreaches"));
        press(page->column(), "breachScanner.checkNow");
        QTRY_COMPARE(label(page->column(), "breachScanner.status"), text("breachChecking"));
        auto* hero = find<BreachHeroBlock>(page->column(), "breachScanner.hero");
        QVERIFY(hero->ring()->radar());
        QVERIFY(!find<QAbstractButton>(page->column(), "breachScanner.checkNow")->isEnabled());
        QCOMPARE(label(page->column(), "breachScanner.schedule"), text("breachCheckingNote"));
        m_clock->clock.advance(5s);
        QTRY_COMPARE(requests("/dbs/breaches/"), 2);
        QTRY_VERIFY(m_clock->clock.pendingCount() > 0); // the next wait starts once the reply is in
        m_clock->clock.advance(5s);
        QTRY_VERIFY(!m_store->isPolling());
        QCOMPARE(label(page->column(), "breachScanner.status"), BreachText::foundIn(2));
        QVERIFY(!find<BreachHeroBlock>(page->column(), "breachScanner.hero")->ring()->radar());
        // The check ended now: it was made and found its breaches at the service's clock.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto recent = [&now](const QString& stamp) {
            const std::optional<QDateTime> date = BreachReport::parseDate(stamp);
            return date && std::abs(date->secsTo(now)) < 600;
        };
        QVERIFY(recent(m_store->report()->watch.checkedAt));
        for (const BreachReport::Breach& found : m_store->report()->breaches)
            QVERIFY2(recent(found.foundAt), qPrintable(found.foundAt));
    }

    // Before its first check the hero says when it runs, as the service schedules it; once that
    // time has come the service runs it by itself.
    void firstCheckRunsWhenDue()
    {
        const QJsonObject fresh = oneAddress({}, {{"status", "new"}, {"checked_at", ""}, {"next_check", ""}});
        const QJsonObject found = oneAddress(someBreaches(), {{"next_check", ""}});
        QJsonObject checking = fresh;
        checking.insert("watch", QJsonObject {{"enabled", true}, {"status", "new"}, {"pending", true}});
        serve(fresh, {{"first_check_in", 3600}, {"after_check", QJsonArray {checking, found}}});
        {
            auto page = open();
            QCOMPARE(label(page->column(), "breachScanner.status"), text("breachNotChecked"));
            const std::optional<QDateTime> next = BreachReport::parseDate(m_store->report()->watch.nextCheck);
            QVERIFY(next);
            QVERIFY(std::abs(QDateTime::currentDateTimeUtc().addSecs(3600).secsTo(*next)) < 600);
            QCOMPARE(label(page->column(), "breachScanner.meta"), BreachText::firstCheck(BreachReport::relativeTimeText(*next)));
        }
        serve(fresh, {{"first_check_in", 0}, {"after_check", QJsonArray {checking, found}}});
        auto page = open();
        QTRY_COMPARE(label(page->column(), "breachScanner.status"), text("breachChecking"));
        QCOMPARE(requests("/dbs/breaches/check/"), 0);
        m_clock->clock.advance(5s);
        QTRY_VERIFY(!m_store->isPolling());
        QCOMPARE(m_store->report()->breaches.size(), 3);
    }

    // The ring's label wraps onto a second line instead of being cut: the text below the first
    // line shows.
    void ringLabelWraps()
    {
        const qreal side = BreachHeroRing::kSide;
        auto draw = [&](const QString& label, bool dark) {
            BreachHero hero;
            hero.number = QStringLiteral("0");
            hero.label = label;
            hero.ink = dark ? Qt::white : Qt::black;
            const int edge = int(side);
            QImage image(edge, edge, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            BreachHeroRing::draw(painter, QRectF(0, 0, side, side), hero, false, BreachPalette(dark));
            painter.end();
            return image;
        };
        // Rows with ink inside the ring (away from the circle itself).
        auto rowsInked = [](const QImage& image) {
            int rows = 0;
            for (int y = 0; y < image.height(); ++y) {
                bool inked = false;
                for (int x = 40; x < image.width() - 40 && !inked; ++x)
                    inked = qAlpha(image.pixel(x, y)) > 0;
                rows += inked;
            }
            return rows;
        };
        const QString longer = text("breachHeroNotChecked") + QStringLiteral(", ") + text("breachHeroNotChecked");
        const int oneLine = rowsInked(draw(QStringLiteral("seen"), false));
        const int wrapped = rowsInked(draw(longer, false));
        QVERIFY2(wrapped > oneLine + 8, qPrintable(QStringLiteral("%1 %2").arg(oneLine).arg(wrapped)));
        for (const bool dark : {false, true}) {
            QImage shown = kitCanvas(QSizeF(side, side), 2, dark ? QColor(11, 16, 48) : QColor(Qt::white));
            QPainter painter(&shown);
            painter.drawImage(QPointF(0, 0), draw(longer, dark));
            painter.end();
            QVERIFY(saveRenderImage(shown, QStringLiteral("breach-ring-label-%1").arg(dark ? "dark" : "light")));
        }
    }

    void refusedCheck_data()
    {
        QTest::addColumn<QJsonValue>("until");
        QTest::addColumn<QTime>("next");
        QTest::newRow("with a date") << QJsonValue("2026-01-01T13:30:00Z") << QTime(13, 30);
        QTest::newRow("without: an hour") << QJsonValue() << QTime(13, 0);
    }

    // A 429 disables the button and names the next possible check; no notice.
    void refusedCheck()
    {
        QFETCH(QJsonValue, until);
        QFETCH(QTime, next);
        const QString schedule = BreachText::nextPossible(l10n::locale().toString(next, QLocale::ShortFormat));
        serve(oneAddress(), {{"wait_until", until}});
        auto page = open();
        press(page->column(), "breachScanner.checkNow");
        QTRY_COMPARE(label(page->column(), "breachScanner.schedule"), schedule);
        QVERIFY(!find<QAbstractButton>(page->column(), "breachScanner.checkNow")->isEnabled());
        QVERIFY(!page->noticeView());
    }

    // The switches move only with the service's answer; the card is disabled meanwhile; alerts
    // follow automatic checks.
    void settingsSwitches()
    {
        serve(oneAddress());
        auto page = open();
        m_service.overrideEndpoint("/dbs/breaches/settings/", EndpointOverride::delayed(200));
        auto* checks = find<QAbstractButton>(page->column(), "breachScanner.automaticChecks");
        QVERIFY(checks->isChecked());
        checks->click();
        // Not until the answer; the card is built again as the store starts saving.
        QVERIFY(find<QAbstractButton>(page->column(), "breachScanner.automaticChecks")->isChecked());
        QTRY_VERIFY(!find(page->column(), "breachScanner.settings")->isEnabled());
        QTRY_VERIFY(find(page->column(), "breachScanner.settings")->isEnabled());
        QVERIFY(!find<QAbstractButton>(page->column(), "breachScanner.automaticChecks")->isChecked());
        QCOMPARE(m_service.requests("/dbs/breaches/settings/").at(0).json().value("enabled").toBool(), false);
        auto* alerts = find<QAbstractButton>(page->column(), "breachScanner.emailAlerts");
        QVERIFY(!alerts->isChecked() && !alerts->isEnabled());
        QCOMPARE(label(page->column(), "breachScanner.status"), text("breachOff"));
        press(page->column(), "breachScanner.switchOn");
        QTRY_COMPARE(label(page->column(), "breachScanner.status"), text("breachNoBreaches"));
        QVERIFY(find<QAbstractButton>(page->column(), "breachScanner.emailAlerts")->isChecked());
    }

    // Watched addresses: open one (scoped page, title, no account cards), remove it after the
    // confirmation; send the confirmation mail again for a waiting one.
    void watchedAddresses()
    {
        serve(twoAddresses());
        auto page = open();
        QWidget* column = page->column();
        QVERIFY(find(column, "breachScanner.emails"));
        QCOMPARE(label(column, "breachScanner.emails.count"), BreachText::format("p15CardCount", QList<qint64> {3, 4}));
        QCOMPARE(label(column, "breachScanner.countLine"), BreachText::format("p15CountLine", QList<qint64> {2}));
        press(column, "breachScanner.sendAgain.old@example.org");
        QTRY_COMPARE(requests("/dbs/breaches/emails/resend/"), 1);

        press(page->column(), "breachScanner.emailRow." + kWork);
        column = page->column();
        QCOMPARE(label(column, "breachScanner.address.title"), kWork);
        QVERIFY(!find(column, "breachScanner.emails") && !find(column, "breachScanner.settings"));
        QCOMPARE(page->backButton()->objectName(), QStringLiteral("breachScanner.address.back"));
        press(column, "breachScanner.address.remove");
        QVERIFY(m_alerts.isOpen());
        QCOMPARE(m_alerts.last().title, BreachText::removeTitle(kWork));
        QCOMPARE(m_alerts.role(text("p15Remove")), ui::AlertButton::Role::destructive);
        QVERIFY(m_alerts.tap(text("p15Remove")));
        QTRY_VERIFY(find(page->column(), "breachScanner.emails"));
        QVERIFY(!find(page->column(), "breachScanner.address.title"));
        QCOMPARE(m_service.requests("/dbs/breaches/emails/remove/").at(0).json().value("email").toString(), kWork);

        press(page->column(), "breachScanner.emailRow." + kAlice);
        QVERIFY(!find(page->column(), "breachScanner.address.remove")); // the sign-in address stays
    }

    void addAddressRefusals_data()
    {
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<QString>("words");
        const QDateTime retry(QDate(2026, 1, 1), QTime(12, 20), Qt::UTC);
        QTest::newRow("invalid") << EndpointOverride::json(400, {{"code", "invalid"}}) << text("p15ErrInvalid");
        QTest::newRow("exists") << EndpointOverride::json(409, {{"code", "exists"}}) << text("p15ErrDuplicate");
        QTest::newRow("duplicate") << EndpointOverride::json(409, {{"code", "duplicate"}}) << text("p15ErrDuplicate");
        QTest::newRow("limit") << EndpointOverride::json(400, {{"code", "limit"}}) << text("p15ErrLimit");
        QTest::newRow("declined") << EndpointOverride::json(400, {{"code", "declined"}}) << text("p15ErrDeclined");
        QTest::newRow("mails, dated") << EndpointOverride::json(429, {{"code", "mails"}, {"retry_at", "2026-01-01T12:20:00Z"}})
                                      << BreachText::refusal("mails", retry);
        QTest::newRow("rate limited, undated") << EndpointOverride::json(429, {{"code", "rate_limited"}}) << text("p15ErrUnavailable");
        QTest::newRow("offline") << EndpointOverride::closed() << text("p15ErrUnavailable");
    }

    // The add page: each refusal in words under the field; the text stays; editing clears it.
    void addAddressRefusals()
    {
        QFETCH(EndpointOverride, reply);
        QFETCH(QString, words);
        serve(twoAddresses());
        auto page = open();
        press(page->column(), "breachScanner.addEmail");
        auto* sheet = qobject_cast<MacBreachAddEmailPage*>(page->content());
        QVERIFY(sheet);
        QVERIFY(!page->backButton()->isVisible());
        m_service.overrideEndpoint("/dbs/breaches/emails/", reply);
        sheet->field()->field()->setText(" new@example.com ");
        sheet->send();
        QTRY_COMPARE(sheet->refusal(), words);
        QCOMPARE(sheet->email(), QStringLiteral(" new@example.com "));
        QCOMPARE(m_service.requests("/dbs/breaches/emails/").at(0).json().value("email").toString(), QStringLiteral("new@example.com"));
        sheet->field()->field()->setText("new@example.co");
        QVERIFY(!sheet->refusal());
    }

    void addAddress()
    {
        serve(twoAddresses());
        auto page = open();
        press(page->column(), "breachScanner.addEmail");
        auto* sheet = qobject_cast<MacBreachAddEmailPage*>(page->content());
        // The field and the button under it stand on the middle of the page as it shows them.
        const auto centredInPage = [&page](QWidget* part) {
            return part->isVisible() && part->mapTo(page.get(), QPoint()).x() * 2 + part->width() == page->width();
        };
        QTRY_VERIFY(centredInPage(sheet->field()));
        QVERIFY(centredInPage(sheet->sendButton()));
        QVERIFY(!sheet->sendButton()->isEnabled()); // empty
        sheet->field()->field()->setText("   ");
        QVERIFY(!sheet->sendButton()->isEnabled());
        sheet->field()->field()->setText("not an address");
        QVERIFY(sheet->sendButton()->isEnabled()); // the shape is checked on send
        sheet->send();
        QCOMPARE(sheet->refusal(), text("p15ErrInvalid"));
        QCOMPARE(requests("/dbs/breaches/emails/"), 0);
        sheet->field()->field()->setText("new@example.com");
        sheet->send();
        QTRY_VERIFY(sheet->isSent());
        QVERIFY(find(sheet, "breachScanner.addSheet.sent"));
        QTRY_VERIFY(centredInPage(find(sheet, "breachScanner.addSheet.close")));
        QCOMPARE(m_store->report()->emails.size(), 4);
        press(sheet, "breachScanner.addSheet.close");
        QVERIFY(page->column());
        QVERIFY(find(page->column(), "breachScanner.email.new@example.com"));
    }

    // The add page covers the panel it sits in (whose header, close button and Escape then go),
    // draws one close button and no back button, and Escape closes it.
    void addPageCoversThePanel()
    {
        serve(twoAddresses());
        auto page = open();
        QSignalSpy covered(page.get(), &BreachScannerPage::coveredChanged);
        press(page->column(), "breachScanner.addEmail");
        auto* sheet = qobject_cast<MacBreachAddEmailPage*>(page->content());
        QVERIFY(sheet && page->coversPanel());
        QCOMPARE(covered.size(), 1);
        QCOMPARE(covered.at(0).at(0).toBool(), true);
        QVERIFY(!page->backButton()->isVisible());
        QCOMPARE(sheet->findChildren<ui::RoundCloseButton*>().size(), 1);
        QVERIFY(sheet->findChildren<ui::RoundBackButton*>().isEmpty());
        QTRY_VERIFY(sheet->field()->field()->hasFocus() || QApplication::focusWidget() == nullptr);
        QTest::keyClick(sheet->field()->field(), Qt::Key_Escape);
        QVERIFY(page->column());
        QVERIFY(!page->coversPanel());
        QCOMPARE(covered.size(), 2);
        QCOMPARE(covered.at(1).at(0).toBool(), false);
    }

    // Failures of the user's changes show as the notice, over the detail too; the last report
    // stays on screen.
    void failuresShowAsTheNotice()
    {
        serve(oneAddress(someBreaches()));
        auto page = open();
        m_service.overrideEndpoint("/dbs/breaches/ack/", EndpointOverride::closed());
        press(page->column(), "breachScanner.details");
        qobject_cast<BreachDetailView*>(page->content())->toggleReview();
        QTRY_VERIFY(page->noticeView());
        QCOMPARE(page->noticeView()->accessibleName(), text("breachNoticeReview") + " " + text("breachNoticeOffline"));
        QTRY_VERIFY(page->noticeView()->isVisible());
        page->backButton()->click();
        QCOMPARE(label(page->column(), "breachScanner.status"), BreachText::foundIn(3));
        QVERIFY(page->noticeView());
        press(page->noticeView(), "breachScanner.notice.dismiss");
        QVERIFY(!page->noticeView());
    }

    void loadFailedAndRetry()
    {
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::closed());
        auto page = open();
        QCOMPARE(label(page->column(), "breachScanner.loadFailed"), text("breachLoadFailedOffline"));
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::json(500, {}));
        press(page->column(), "breachScanner.retry");
        QTRY_COMPARE(requests("/dbs/breaches/"), 2);
        QTRY_COMPARE(label(page->column(), "breachScanner.loadFailed"), text("breachLoadFailed"));
        m_service.clearOverride("/dbs/breaches/");
        press(page->column(), "breachScanner.retry");
        QTRY_VERIFY(find(page->column(), "breachScanner.hero"));
    }

    // Signed out while the page loads: nothing of the old account appears.
    void signOutWhileLoading()
    {
        m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::delayed(300));
        auto page = std::make_unique<BreachScannerPage>(*m_store, m_themes(false), m_alerts);
        page->resize(400, 700);
        page->show();
        QVERIFY(find(page->column(), "breachScanner.loading"));
        m_store->reset();
        EnvironmentController::setUsername(std::nullopt);
        QTest::qWait(500);
        QVERIFY(find(page->column(), "breachScanner.loading"));
        QVERIFY(!find(page->column(), "breachScanner.hero"));
    }

    void renders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const char* name : {"clean", "found", "checking", "failed", "addresses", "address", "list", "add", "notice"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 light").arg(name))) << name << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 dark").arg(name))) << name << true;
        }
    }

    void renders()
    {
        QFETCH(QString, name);
        QFETCH(bool, dark);
        if (name == "clean")
            serve(oneAddress());
        else if (name == "found" || name == "list" || name == "notice")
            serve(oneAddress(someBreaches()));
        else if (name == "checking")
            serve(oneAddress({}, {{"pending", true}}));
        else if (name == "failed")
            m_service.overrideEndpoint("/dbs/breaches/", EndpointOverride::closed());
        else
            serve(twoAddresses());
        auto page = open(dark);
        if (name == "found")
            press(page->column(), "breachScanner.exposed");
        else if (name == "list")
            press(page->column(), "breachScanner.allBreaches");
        else if (name == "address")
            press(page->column(), "breachScanner.emailRow." + kWork);
        else if (name == "add")
            press(page->column(), "breachScanner.addEmail");
        else if (name == "notice") {
            m_service.overrideEndpoint("/dbs/breaches/settings/", EndpointOverride::closed());
            press(page->column(), "breachScanner.automaticChecks");
            QTRY_VERIFY(page->noticeView());
        }
        m_clock->clock.advance(1s); // the page's own animations run on the app's clock
        QTest::qWait(BreachScannerPage::kColumnFadeMs + 50);
        const QImage image = picture(*page, dark);
        QVERIFY(saveRenderImage(image, QStringLiteral("breach-page-%1-%2").arg(name, dark ? "dark" : "light")));
        // The page leaves the panel's backdrop showing around its cards; the add page draws the
        // account sheets' own.
        if (name != "add")
            QVERIFY(kitNear(kitPixel(image, {2, 2}), backdrop(dark)));
    }
};

QTEST_MAIN(TestBreachPage)
#include "tst_breach_page.moc"
