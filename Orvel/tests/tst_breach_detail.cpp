// The breach detail, page and sheet, over a store that talks to the service stand-in: which
// report and breach it shows, its facts, pills, cards and notes in the app's language, the
// review round trip, text from the service kept as plain text, and the names assistive
// technology reads. Pictures of a breach, page and sheet in light and dark, go to
// build/Orvel/renders/breach-detail-*.png.
#include <support/AccountSandbox.h>
#include <support/KitThemes.h>
#include <support/ScreenRender.h>

#include "breach/BreachCard.h"
#include "breach/BreachChip.h"
#include "breach/BreachDetailSections.h"
#include "breach/BreachDetailView.h"
#include "breach/BreachScannerStore.h"
#include "breach/BreachText.h"
#include "breach/BreachTip.h"
#include "resources/L10n.h"

#include <ui/StyledButton.h>
#include <ui/Text.h>

#include "AnalyticsManagerSpy.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QtTest>

#include <qcoro/qcorotask.h>

using testbed::EndpointOverride;

namespace {

const QString kAlice = QStringLiteral("alice@example.com");
const QString kWork = QStringLiteral("alice.work@example.com");
const QString kHtml = QStringLiteral("In May 2019 <a href=\"https://canvas.example/x\">Canvas</a> lost <b>its</b> user table &amp; more.");

QJsonObject canvas(const QString& acknowledgedAt = {})
{
    return {{"name", "Canvas"},
            {"title", "Canvas Studio"},
            {"domain", "canvas.example"},
            {"breach_date", "2019-05-24"},
            {"pwn_count", 1234567},
            {"data_classes", QJsonArray {"Email addresses", "Passwords", "Astrological signs"}},
            {"description", kHtml},
            {"found_at", "2026-01-01T11:58:00Z"},
            {"acknowledged_at", acknowledgedAt},
            {"emails", QJsonArray {kAlice, kWork}},
            {"verified", false},
            {"sensitive", true}};
}

QJsonObject forum()
{
    return {{"name", "Forum"},          {"title", "forum"},       {"domain", ""},
            {"breach_date", "2016-02-30"}, {"pwn_count", 0},       {"data_classes", QJsonArray {}},
            {"found_at", ""},           {"acknowledged_at", "2026-01-02T08:30:00Z"}};
}

QJsonObject report(const QJsonArray& breaches, int limit = 3)
{
    QJsonArray emails;
    for (const QString& address : {kAlice, kWork, QStringLiteral("third@example.com")})
        emails.append(QJsonObject {{"email", address}, {"kind", address == kAlice ? "login" : "extra"}, {"state", "active"}, {"status", "found"}});
    return {{"eligible", true},
            {"email", kAlice},
            {"watch", QJsonObject {{"enabled", true}, {"status", "found"}, {"checked_at", "2026-01-01T12:00:00Z"}}},
            {"breaches", breaches},
            {"emails", emails},
            {"limit", limit}};
}

BreachReport decoded(const QJsonObject& object)
{
    return BreachReport::fromJson(QJsonDocument(object).toJson()).value();
}

QStringList factLabels(const QList<BreachDetailView::Fact>& facts)
{
    QStringList labels;
    for (const auto& fact : facts)
        labels.append(fact.first);
    return labels;
}

QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

} // namespace

class TestBreachDetail : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<platform::ScopedFakeClock> m_clock;
    std::unique_ptr<BreachScannerStore> m_store;
    KitThemes m_themes;

    // The store holding the report the service answers with.
    void load(const QJsonObject& body)
    {
        m_service.overrideEndpoint(QStringLiteral("/dbs/breaches/"), EndpointOverride::json(200, body));
        QCoro::waitFor(m_store->load());
        QVERIFY(m_store->report());
    }

    std::unique_ptr<BreachDetailView> view(const QString& name, bool dark = false, bool isPage = true,
                                           std::optional<QString> email = std::nullopt, std::function<void()> onClose = {})
    {
        auto detail = std::make_unique<BreachDetailView>(*m_store, name, m_themes(dark), true, isPage, email, std::move(onClose));
        detail->resize(400, 700);
        return detail;
    }

    // Lays the view out at its full content height so every part is placed.
    static void fullHeight(BreachDetailView& detail)
    {
        detail.show();
        QWidget* content = detail.scrollArea()->widget();
        detail.resize(400, content->heightForWidth(400) > 0 ? content->heightForWidth(400) : content->sizeHint().height());
        QCoreApplication::processEvents();
        detail.layout()->activate();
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

    // Several watched addresses on a plan that allows several: the breach is looked up in the
    // report as seen for the address; with one address allowed, in the whole report.
    void reportAndBreachFollowTheAddress()
    {
        const BreachReport many = decoded(report({canvas(), forum()}, 3));
        const BreachReport one = decoded(report({canvas(), forum()}, 1));
        QCOMPARE(BreachDetailView::report(many, kWork), many.scoped(kWork));
        QCOMPARE(BreachDetailView::report(one, kWork), one);
        QCOMPARE(BreachDetailView::report(many, std::nullopt), many);
        QVERIFY(!BreachDetailView::report(std::nullopt, kWork));
        // Forum was found for no address, so the scoped report has no Forum.
        QVERIFY(!BreachDetailView::breach(BreachDetailView::report(many, kWork), QStringLiteral("Forum")));
        QVERIFY(BreachDetailView::breach(BreachDetailView::report(one, kWork), QStringLiteral("Forum")));
        QVERIFY(!BreachDetailView::breach(many, QStringLiteral("forum"))); // exact names only
    }

    void factsInTheAppLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("accounts");
        QTest::newRow("english") << "en" << "en_US" << "May 24, 2019" << "1,234,567";
        QTest::newRow("german") << "de" << "de_DE" << "24. Mai 2019" << "1.234.567";
    }

    void factsInTheAppLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, desktop);
        QFETCH(QString, day);
        QFETCH(QString, accounts);
        QLocale::setDefault(QLocale(desktop));
        l10n::setLanguage(language);
        const BreachReport stored = decoded(report({canvas(), forum()}));
        const auto breach = BreachDetailView::breach(stored, QStringLiteral("Canvas")).value();
        const QList<BreachDetailView::Fact> facts = BreachDetailView::facts(breach, stored, stored);
        QCOMPARE(factLabels(facts), (QStringList {text("breachBreachDate"), text("breachAccountsInIt"), text("breachFoundFor"),
                                                  text("breachFoundOn")}));
        QCOMPARE(facts.at(0).second, day);
        QCOMPARE(facts.at(1).second, accounts);
        // Three watched addresses: the two the breach was found for, one a line.
        QCOMPARE(facts.at(2).second, kAlice + QLatin1Char('\n') + kWork);
        const QDateTime found(QDate(2026, 1, 1), QTime(11, 58), Qt::UTC);
        QCOMPARE(facts.at(3).second, BreachDetailView::dateTimeText(found));
        QVERIFY(facts.at(3).second.contains(QLocale().toString(found.toLocalTime().time(), QLocale::ShortFormat)));
        QVERIFY(facts.at(3).second.contains(language == QLatin1String("de") ? QStringLiteral("Jan.") : QStringLiteral("Jan")));
    }

    void factsFallBack()
    {
        const BreachReport stored = decoded(report({canvas(), forum()}));
        const auto breach = BreachDetailView::breach(stored, QStringLiteral("Forum")).value();
        // A date that does not parse shows as sent; no addresses of its own: the report's
        // address; no time found: no row.
        const QList<BreachDetailView::Fact> facts = BreachDetailView::facts(breach, stored, stored);
        QCOMPARE(facts, (QList<BreachDetailView::Fact> {{text("breachBreachDate"), "2016-02-30"},
                                                        {text("breachAccountsInIt"), "0"},
                                                        {text("breachFoundFor"), kAlice}}));
        // One watched address: the shown report's address, whatever the breach lists.
        const BreachReport single = decoded(QJsonObject {{"eligible", true}, {"email", kAlice}, {"watch", QJsonObject {}},
                                                         {"breaches", QJsonArray {canvas()}}});
        const auto alone = BreachDetailView::breach(single, QStringLiteral("Canvas")).value();
        QCOMPARE(BreachDetailView::facts(alone, single, single).at(2).second, kAlice);
        BreachReport noEmail = single;
        noEmail.email.clear();
        QCOMPARE(BreachDetailView::facts(alone, noEmail, noEmail).size(), 3); // no found-for row
    }

    void pillsAndNotes()
    {
        const QJsonObject odd {{"name", "Odd"}, {"title", "Odd"}, {"acknowledged_at", "not a date"}};
        const BreachReport stored = decoded(report({canvas(), forum(), odd}));
        const BreachPalette light(false);
        const auto fresh = BreachDetailView::breach(stored, "Canvas").value();
        QCOMPARE(BreachDetailView::pills(fresh, light),
                 (QList<BreachDetailView::Pill> {{"breachNew", QColor(0x20, 0x2B, 0x51), light.newFill()},
                                                 {"breachSensitive", light.warnText(), light.warnFill()},
                                                 {"breachNotVerified", light.secondary(), light.neutralFill()}}));
        QCOMPARE(BreachDetailView::pills(fresh, BreachPalette(true)).at(0).text, QColor(149, 185, 253));
        QCOMPARE(BreachDetailView::reviewNote(fresh), text("breachReviewNote"));

        const auto reviewed = BreachDetailView::breach(stored, "Forum").value();
        QCOMPARE(BreachDetailView::pills(reviewed, light),
                 (QList<BreachDetailView::Pill> {{"breachReviewed", light.safeText(), light.safeFill()}}));
        QCOMPARE(BreachDetailView::reviewNote(reviewed),
                 BreachText::reviewedNote(BreachDetailView::dateTimeText(QDateTime(QDate(2026, 1, 2), QTime(8, 30), Qt::UTC))));
        const auto unreadable = BreachDetailView::breach(stored, "Odd").value();
        QCOMPARE(BreachDetailView::reviewNote(unreadable), BreachText::reviewedNote(text("breachJustNow")));
    }

    void pageShowsEverySection()
    {
        load(report({canvas(), forum()}));
        auto detail = view("Canvas");
        fullHeight(*detail);
        QWidget* content = detail->content();
        QVERIFY(content);
        QVERIFY(!detail->closeButton());
        // Four cards: facts (no title), exposed, what happened, what to do.
        QList<BreachCard*> cards = content->findChildren<BreachCard*>();
        QCOMPARE(cards.size(), 4);
        QVERIFY(!cards.at(0)->titleLabel());
        QCOMPARE(cards.at(1)->titleLabel()->text(), text("breachWhatWasExposed"));
        QCOMPARE(cards.at(2)->titleLabel()->text(), text("breachWhatHappened"));
        QCOMPARE(cards.at(3)->titleLabel()->text(), text("breachWhatToDo"));
        // Chips in order; sensitive by exact name; a name without a table entry as sent.
        const QList<BreachChip*> chips = cards.at(1)->findChildren<BreachChip*>();
        QCOMPARE(chips.size(), 3);
        QCOMPARE(chips.at(2)->text(), QStringLiteral("Astrological signs"));
        QCOMPARE(chips.at(1)->look().fill, BreachPalette(false).alertFill());
        QCOMPARE(chips.at(0)->look().fill, BreachPalette(false).neutralFill());
        QVERIFY(chips.at(0)->y() == chips.at(1)->y() && chips.at(1)->x() > chips.at(0)->x());
        // The advice of the rules, in order.
        QStringList tips;
        for (BreachTip* tip : cards.at(3)->findChildren<BreachTip*>())
            tips.append(tip->text());
        QCOMPARE(tips, BreachTip::tips(BreachDetailView::breach(m_store->report(), "Canvas").value()));
        // Pills: new, sensitive, not verified, on one line at this width.
        const QList<BreachChip*> pills = content->findChildren<BreachChip*>(QRegularExpression("^breachScanner\\.detail\\.pill\\."));
        QCOMPARE(pills.size(), 3);
        QCOMPARE(pills.at(0)->text(), text("breachNew"));
        QCOMPARE(pills.at(2)->text(), text("breachNotVerified"));
        QCOMPARE(pills.at(2)->y(), pills.at(0)->y());
        // The content's frame: 16 at the sides, 61 above the header.
        QCOMPARE(cards.at(0)->mapTo(content, QPoint(0, 0)).x(), 16);
        QCOMPARE(cards.at(0)->width(), 400 - 32);
        // Labels stay on one line beside a value of two.
        for (ui::FitLabel* label : cards.at(0)->findChildren<ui::FitLabel*>()) {
            const int lines = int(ui::FitLabel::fit(label->text(), label->textStyle(), label->width()).lines.size());
            QCOMPARE(lines, label->text().contains(QLatin1Char('\n')) ? 2 : 1);
        }
    }

    void narrowPillsWrap()
    {
        load(report({canvas()}));
        auto detail = view("Canvas");
        detail->setFixedWidth(220);
        detail->show();
        QCoreApplication::processEvents();
        const QList<BreachChip*> pills =
            detail->content()->findChildren<BreachChip*>(QRegularExpression("^breachScanner\\.detail\\.pill\\."));
        QCOMPARE(pills.size(), 3);
        QVERIFY(pills.at(2)->y() > pills.at(0)->y());
    }

    // Markup in a description is shown as written: tags are text, links are not links.
    void descriptionStaysPlainText()
    {
        load(report({canvas()}));
        auto detail = view("Canvas");
        fullHeight(*detail);
        auto* description = detail->findChild<ui::FitLabel*>("breachScanner.detail.description");
        QVERIFY(description);
        QCOMPARE(description->text(), kHtml);
        QCOMPARE(description->accessibleName(), kHtml);
        const ui::FitLabel::Fit fit = ui::FitLabel::fit(description->text(), description->textStyle(), description->width());
        // Every character is drawn, tags and entities included (lines break at blanks or inside
        // the long address).
        const auto withoutBlanks = [](QString text) { return text.remove(QLatin1Char(' ')); };
        QCOMPARE(withoutBlanks(fit.lines.join(QString())), withoutBlanks(kHtml));
        QVERIFY(fit.lines.size() > 1 && !fit.elided);
        // Nothing in the view interprets markup or opens links.
        for (QLabel* label : detail->findChildren<QLabel*>()) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(!label->openExternalLinks());
        }
        // The picture shows the tag's characters: the description's first line is drawn at full
        // length, far wider than the words alone.
        const QFontMetricsF metrics(description->textStyle().font);
        QVERIFY(metrics.horizontalAdvance(fit.lines.first()) > metrics.horizontalAdvance(QStringLiteral("In May 2019 Canvas")));
    }

    void reviewRoundTrip()
    {
        load(report({canvas(), forum()}));
        auto detail = view("Canvas", false, false);
        fullHeight(*detail);
        auto* button = detail->findChild<ui::StyledButton*>("breachScanner.detail.review");
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), text("breachMarkReviewed"));
        QWidget* before = detail->content();

        QJsonObject after = report({canvas("2026-01-03T10:00:00Z"), forum()});
        m_service.overrideEndpoint(QStringLiteral("/dbs/breaches/ack/"), EndpointOverride::json(200, after));
        button->click();
        QTRY_COMPARE(m_service.requests(QStringLiteral("/dbs/breaches/ack/")).size(), 1);
        const QJsonObject sent = m_service.requests(QStringLiteral("/dbs/breaches/ack/")).at(0).json();
        QCOMPARE(sent.value("name").toString(), QStringLiteral("Canvas"));
        QVERIFY(sent.value("ack").toBool());
        QVERIFY(!sent.contains("email")); // listed for two addresses: no single address is named

        // The new state comes back through the store and redraws the view.
        QTRY_VERIFY(detail->content() != before);
        auto* again = detail->findChild<ui::StyledButton*>("breachScanner.detail.review");
        QCOMPARE(again->accessibleName(), text("breachMarkNotReviewed"));
        QVERIFY(detail->findChild<BreachChip*>("breachScanner.detail.pill.breachReviewed"));
        QVERIFY(!detail->findChild<BreachChip*>("breachScanner.detail.pill.breachNew"));

        // A change of the store that leaves the breach as it is keeps the content.
        QWidget* kept = detail->content();
        m_store->setWantsAddSheet(true);
        QCOMPARE(detail->content(), kept);
    }

    void missingBreachLeavesOnlyTheChrome()
    {
        load(report({canvas(), forum()}, 3));
        int closed = 0;
        auto sheet = view("Forum", true, false, kWork, [&closed] { ++closed; });
        QVERIFY(!sheet->content());
        QVERIFY(sheet->findChildren<BreachCard*>().isEmpty());
        QAbstractButton* close = sheet->closeButton();
        QVERIFY(close);
        QCOMPARE(close->objectName(), QStringLiteral("breachScanner.detail.close"));
        QCOMPARE(close->accessibleName(), L10n("closeAction", l10n::menuLocalizable));
        sheet->show();
        QCoreApplication::processEvents();
        QCOMPARE(close->geometry(), QRect(400 - 16 - 36, 17, 36, 36));
        close->click();
        QCOMPARE(closed, 1);
        // The same breach for the whole report is there.
        auto whole = view("Forum", true, false, std::nullopt);
        QVERIFY(whole->content());
        // A reload that drops the breach empties the view.
        load(report({canvas()}));
        QVERIFY(!whole->content());
    }

    void everyControlHasAName()
    {
        load(report({canvas()}));
        auto sheet = view("Canvas", false, false);
        fullHeight(*sheet);
        const QList<QAbstractButton*> buttons = sheet->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 2);
        for (QAbstractButton* button : buttons) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible && !accessible->text(QAccessible::Name).isEmpty());
            QCOMPARE(accessible->role(), QAccessible::Button);
        }
    }

    // The outlined (reviewed) button's border: 1 point on ordinary screens, 1.5 from two device
    // pixels per point.
    void reviewOutlineFollowsTheScreen_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("pixels");
        QTest::newRow("1x") << 1.0 << 1;
        QTest::newRow("2x") << 2.0 << 3;
    }

    void reviewOutlineFollowsTheScreen()
    {
        QFETCH(qreal, ratio);
        QFETCH(int, pixels);
        load(report({forum()}));
        auto detail = view("Forum");
        fullHeight(*detail);
        auto* button = detail->findChild<ui::StyledButton*>("breachScanner.detail.review");
        QCOMPARE(button->accessibleName(), text("breachMarkNotReviewed"));
        QCOMPARE(button->height(), 50);
        // Drawn straight onto a screen-like picture of that pixel ratio.
        QImage image = kitCanvas(QSizeF(button->size()), ratio);
        QPainter painter(&image);
        button->buttonStyle().draw(painter, QRectF(QPointF(0, 0), QSizeF(button->size())), button->content(), button->state());
        painter.end();
        // Down the middle from the top edge: the border's rows, then the clear inside.
        const int x = image.width() / 2;
        int rows = 0;
        while (rows < image.height() && image.pixelColor(x, rows).alpha() > 200)
            ++rows;
        QCOMPARE(rows, pixels);
        QCOMPARE(image.pixelColor(x, pixels + 1).alpha(), 0);
    }

    void renders_data()
    {
        QTest::addColumn<bool>("isPage");
        QTest::addColumn<bool>("dark");
        QTest::newRow("page light") << true << false;
        QTest::newRow("page dark") << true << true;
        QTest::newRow("sheet light") << false << false;
        QTest::newRow("sheet dark") << false << true;
    }

    void renders()
    {
        QFETCH(bool, isPage);
        QFETCH(bool, dark);
        load(report({canvas(), forum()}));
        auto detail = view("Canvas", dark, isPage);
        fullHeight(*detail);
        QImage image = kitCanvas(QSizeF(detail->size()), 2, dark ? QColor(0x0B, 0x10, 0x30) : QColor(0xF4, 0xF4, 0xF6));
        QPainter painter(&image);
        detail->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren | (isPage ? QWidget::RenderFlags() : QWidget::DrawWindowBackground));
        painter.end();
        const QString name = QStringLiteral("breach-detail-%1-%2").arg(isPage ? "page" : "sheet", dark ? "dark" : "light");
        QVERIFY(saveRenderImage(image, name));
        // The sheet draws its own background; the page leaves the panel's showing.
        const QColor corner = kitPixel(image, {2, 2});
        if (isPage)
            QVERIFY(kitNear(corner, dark ? QColor(0x0B, 0x10, 0x30) : QColor(0xF4, 0xF4, 0xF6)));
        else
            QVERIFY(kitNear(corner, BreachPalette(dark).sheetBackground()));
    }
};

QTEST_MAIN(TestBreachDetail)
#include "tst_breach_detail.moc"
