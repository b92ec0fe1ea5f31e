// The address-change control of a dedicated row against the service stand-in: what the user sees
// for every quote and order reply (free, paid with and without a card, each refusal, no
// connection, an unreadable reply), the pages it offers, an order that a double click sends
// once, and the turning arrow that stops once the change is over.
#include <QtTest>

#include "catalogue/DedicatedIPs.h"
#include "servers/IPChangeArrow.h"
#include "servers/IPChangeButton.h"
#include "resources/L10n.h"
#include "ultra/PersonalVPNIPChange.h"

#include "AnalyticsManagerSpy.h"
#include <DesktopSettings.h>
#include "AppAnalytics.h"

#include "support/AccountSandbox.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/UltraTestSupport.h"

using namespace ultratest;
using testbed::EndpointOverride;
using OptionalReply = std::optional<EndpointOverride>;

Q_DECLARE_METATYPE(OptionalReply)

namespace {

const QString kPath = QStringLiteral("/personal-vpn/ip-change/v1/");
const QString kStatus = QStringLiteral("/status/v3/");
const QUrl kQuotePage(QStringLiteral("https://billing.orvel.test/card"));

QString t(const char* key, const QStringList& args = {})
{
    return L10n(QString::fromLatin1(key), l10n::localizable, args);
}

DedicatedIP dedicated(bool changing = false, const QString& ip = QStringLiteral("198.51.100.71"))
{
    return DedicatedIP({.id = QStringLiteral("5101"), .title = QStringLiteral("Germany - Berlin"),
                        .hostname = QStringLiteral("de-ber-d7.orvel.test"), .ip = ip, .isChangingIP = changing});
}

EndpointOverride malformed()
{
    return EndpointOverride::reply(200, QByteArray("{\"status\": \"success\", \"data\": [1,"));
}

} // namespace

class TestIPChangeButton : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::shared_ptr<analytics::AnalyticsManagerSpy> m_spy;
    KitThemes m_themes;
    RecordingAlertPresenter m_alerts;
    QList<QUrl> m_opened;

    int requests(const QString& path) const { return int(m_service.requests(path).size()); }
    int charges() const { return m_service.account(kOwner).value("ip_change_charges").toInt(); }
    void setTerms(const QJsonObject& terms)
    {
        QJsonObject record = testbed::ServiceFixture::fixtureAccount(kOwner);
        record.insert("ip_change", terms);
        m_service.putAccount(record);
    }
    std::unique_ptr<IPChangeButton> make(const DedicatedIP& entry = dedicated())
    {
        return std::make_unique<IPChangeButton>(m_themes.light, m_alerts, [this](const QUrl& url) { m_opened << url; }, entry);
    }
    bool reported(const analytics::AnalyticsEvent& event) const
    {
        for (const auto& e : m_spy->events())
            if (e.event == event)
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init()
    {
        m_sandbox = std::make_unique<AccountSandbox>();
        m_service.reset();
        DedicatedIPs::shared().reset();
        AccountSandbox::signIn(kOwner);
        m_spy = std::make_shared<analytics::AnalyticsManagerSpy>();
        analytics::AppAnalytics::setShared(m_spy);
        m_alerts = RecordingAlertPresenter();
        m_opened.clear();
    }
    void cleanup()
    {
        if (requests(kStatus) > 0)
            QTest::qWait(200);
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        DedicatedIPs::shared().reset();
        analytics::AppAnalytics::setShared(nullptr);
        m_sandbox.reset();
    }

    // Every reply of the two requests and what the user sees: the confirmation (when a quote with
    // a card came back), then the notice and where its button leads, or the change marked ordered.
    void replies_data()
    {
        QTest::addColumn<QJsonObject>("terms");
        QTest::addColumn<OptionalReply>("quoteReply");
        QTest::addColumn<OptionalReply>("confirmReply");
        QTest::addColumn<QString>("confirmation"); // the confirm button's title; empty: no confirmation
        QTest::addColumn<QString>("noticeTitle");  // empty: no notice
        QTest::addColumn<QString>("noticeMessage");
        QTest::addColumn<QUrl>("opened"); // after the notice's page button, or opened without a notice
        QTest::addColumn<bool>("requested");
        QTest::addColumn<int>("charges");

        const QUrl fallback = IPChangeButton::fallbackPage();
        const OptionalReply none;
        const QString pay = t("ipChangeConfirmPaid %@", {"$4.99"});
        QTest::newRow("free") << QJsonObject {{"free", true}} << none << none << t("ipChangeConfirmFree") << QString() << QString()
                              << QUrl() << true << 0;
        QTest::newRow("paid with a card") << QJsonObject() << none << none << pay << QString() << QString() << QUrl() << true << 1;
        QTest::newRow("paid without a card")
            << QJsonObject {{"card_on_file", false}, {"price", "9 €"}} << none << none << QString() << t("ipChangeNoCardTitle")
            << t("ipChangeNoCardPriceMessage %@", {"9 €"}) << kQuotePage << false << 0;
        QTest::newRow("quote 22") << QJsonObject() << OptionalReply(refusal("22")) << none << QString()
                                  << t("ipChangeUnavailableTitle") << t("ipChangeUnavailableMessage") << fallback << false << 0;
        QTest::newRow("quote 30") << QJsonObject() << OptionalReply(refusal("30")) << none << QString() << t("ipChangeFailed")
                                  << QString() << QUrl() << false << 0;
        QTest::newRow("quote 31") << QJsonObject() << OptionalReply(refusal("31")) << none << QString() << t("ipChangeNoCardTitle")
                                  << t("ipChangeNoCardMessage") << fallback << false << 0;
        QTest::newRow("quote 32") << QJsonObject() << OptionalReply(refusal("32")) << none << QString()
                                  << t("ipChangeDeclinedTitle") << t("ipChangeDeclinedMessage") << fallback << false << 0;
        QTest::newRow("quote 33") << QJsonObject() << OptionalReply(refusal("33")) << none << QString() << QString() << QString()
                                  << fallback << false << 0;
        QTest::newRow("quote 34") << QJsonObject() << OptionalReply(refusal("34")) << none << QString() << QString() << QString()
                                  << QUrl() << true << 0;
        QTest::newRow("quote, no connection") << QJsonObject() << OptionalReply(EndpointOverride::closed()) << none << QString()
                                              << t("ipChangeFailed") << QString() << QUrl() << false << 0;
        QTest::newRow("quote, malformed") << QJsonObject() << OptionalReply(malformed()) << none << QString()
                                          << t("ipChangeFailed") << QString() << QUrl() << false << 0;
        QTest::newRow("confirm 22") << QJsonObject() << none << OptionalReply(refusal("22")) << pay
                                    << t("ipChangeUnavailableTitle") << t("ipChangeUnavailableMessage") << fallback << false << 0;
        QTest::newRow("confirm 30") << QJsonObject() << none << OptionalReply(refusal("30")) << pay << t("ipChangeFailed")
                                    << QString() << QUrl() << false << 0;
        QTest::newRow("confirm 31") << QJsonObject() << none << OptionalReply(refusal("31")) << pay << t("ipChangeNoCardTitle")
                                    << t("ipChangeNoCardPriceMessage %@", {"$4.99"}) << kQuotePage << false << 0;
        QTest::newRow("confirm 32") << QJsonObject() << none << OptionalReply(refusal("32")) << pay
                                    << t("ipChangeDeclinedTitle") << t("ipChangeDeclinedMessage") << kQuotePage << false << 0;
        QTest::newRow("confirm 33") << QJsonObject() << none << OptionalReply(refusal("33")) << pay << QString() << QString()
                                    << kQuotePage << false << 0;
        QTest::newRow("confirm 34") << QJsonObject() << none << OptionalReply(refusal("34")) << pay << QString() << QString()
                                    << QUrl() << true << 0;
        // The order went through but its answer was lost: the user is told it failed.
        QTest::newRow("confirm, no connection") << QJsonObject() << none << OptionalReply(EndpointOverride::closed()) << pay
                                                << t("ipChangeFailed") << QString() << QUrl() << false << 1;
        QTest::newRow("confirm, malformed") << QJsonObject() << none << OptionalReply(malformed()) << pay << t("ipChangeFailed")
                                            << QString() << QUrl() << false << 0;
    }
    void replies()
    {
        QFETCH(QJsonObject, terms);
        QFETCH(OptionalReply, quoteReply);
        QFETCH(OptionalReply, confirmReply);
        QFETCH(QString, confirmation);
        QFETCH(QString, noticeTitle);
        QFETCH(QString, noticeMessage);
        QFETCH(QUrl, opened);
        QFETCH(bool, requested);
        QFETCH(int, charges);
        if (!terms.isEmpty())
            setTerms(terms);
        if (quoteReply)
            m_service.overrideEndpoint(kPath, *quoteReply);

        const auto button = make();
        QVERIFY(button->isEnabled());
        QCOMPARE(button->accessibleName(), t("dedicatedChangeIPOf %@", {dedicated().displayName()}));
        button->click();
        QVERIFY(button->isRequesting() && !button->isEnabled());
        QVERIFY(button->arrow()->inputs().spinning);
        QVERIFY(waitUntil([&] { return !button->isRequesting(); }));
        QVERIFY(reported(analytics::AnalyticsEvent::vodiIPChangeClicked));

        if (!confirmation.isEmpty()) {
            QCOMPARE(m_alerts.shown().size(), 1);
            QCOMPARE(m_alerts.last().title, t("ipChangeTitle"));
            const bool free = terms.value("free").toBool();
            QCOMPARE(m_alerts.last().message, free ? t("ipChangeFreeMessage %@", {dedicated().displayName()})
                                                   : t("ipChangePaidMessage %@ %@", {dedicated().displayName(), "$4.99"}));
            QCOMPARE(m_alerts.role(t("ipChangeCancel")), std::optional(ui::AlertButton::Role::cancel));
            if (confirmReply)
                m_service.overrideEndpoint(kPath, *confirmReply);
            QVERIFY(m_alerts.tap(confirmation));
            QVERIFY(reported(analytics::AnalyticsEvent::vodiIPChangeConfirmed));
            QVERIFY(waitUntil([&] { return !button->isRequesting(); }));
        }

        const int before = confirmation.isEmpty() ? 0 : 1;
        if (noticeTitle.isEmpty()) {
            QCOMPARE(m_alerts.shown().size(), before);
            QVERIFY(!button->notice());
            QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> {opened});
        } else {
            QCOMPARE(m_alerts.shown().size(), before + 1);
            QCOMPARE(m_alerts.last().title, noticeTitle);
            QCOMPARE(m_alerts.last().message, noticeMessage);
            QVERIFY(button->notice());
            QVERIFY(m_opened.isEmpty()); // never opened without the user's word
            if (opened.isEmpty()) {
                QCOMPARE(m_alerts.last().shownButtons().size(), 1);
                QVERIFY(m_alerts.tap(t("ipChangeOK")));
            } else {
                QVERIFY(m_alerts.tap(t("ipChangeOpenClientArea")));
                QCOMPARE(m_opened, QList<QUrl> {opened});
            }
            QVERIFY(!button->notice());
        }
        QCOMPARE(button->isRequested(), requested);
        QCOMPARE(button->isBusy(), requested);
        QCOMPARE(button->isEnabled(), !requested);
        QCOMPARE(button->arrow()->inputs().spinning, requested);
        QCOMPARE(button->accessibleName(),
                 requested ? t("dedicatedIPChangeRequested") : t("dedicatedChangeIPOf %@", {dedicated().displayName()}));
        QCOMPARE(this->charges(), charges);
        if (QString(QTest::currentDataTag()).endsWith("30")) // a server the service does not know: the account is asked again
            QVERIFY(waitUntil([&] { return requests(kStatus) >= 1; }));
    }

    // Clicking the confirmation twice, or the order again while it travels, orders once.
    void doubleConfirmOrdersOnce()
    {
        const auto button = make();
        button->click();
        QVERIFY(waitUntil([&] { return !button->isRequesting(); }));
        m_service.overrideEndpoint(kPath, slow(300, 1));
        const QString pay = t("ipChangeConfirmPaid %@", {"$4.99"});
        QVERIFY(m_alerts.tap(pay));
        QVERIFY(!m_alerts.tap(pay)); // the alert is gone after the first
        button->confirm();
        button->confirm();
        QVERIFY(waitUntil([&] { return button->isRequested(); }));
        button->confirm();
        QCOMPARE(requests(kPath), 2); // the quote and one order
        QCOMPARE(charges(), 1);
        QVERIFY(waitUntil([&] { return requests(kStatus) >= 1; }));
    }

    // Cancelling keeps the quote; only a new press asks again.
    void cancelKeepsTheQuote()
    {
        const auto button = make();
        button->click();
        QVERIFY(waitUntil([&] { return !button->isRequesting(); }));
        QVERIFY(m_alerts.tap(t("ipChangeCancel")));
        QVERIFY(button->quote().has_value());
        QVERIFY(!button->isBusy());
        QCOMPARE(requests(kPath), 1);
        QCOMPARE(charges(), 0);
    }

    // Pages from the service open only when they are https, whatever the reply says.
    void onlyHttpsPagesOpen()
    {
        // A quote's page that is not https reads as the client area's page.
        setTerms({{"card_on_file", false}, {"url", "javascript:alert(1)"}});
        const auto button = make();
        button->click();
        QVERIFY(waitUntil([&] { return !button->isRequesting(); }));
        QVERIFY(m_alerts.tap(t("ipChangeOpenClientArea")));
        QCOMPARE(m_opened, QList<QUrl> {IPChangeButton::fallbackPage()});
        QCOMPARE(IPChangeButton::fallbackPage().scheme(), QStringLiteral("https"));
    }

    // An entry the account reports changing is busy from the start; an ordered change is over once
    // the account reports the entry changing and then not, or with its new address.
    void arrowStopsWhenTheChangeIsOver()
    {
        const auto changing = make(dedicated(true));
        QVERIFY(!changing->isEnabled());
        QVERIFY(changing->arrow()->inputs().spinning);
        QCOMPARE(changing->accessibleName(), t("dedicatedIPChangeRequested"));
        QCOMPARE(changing->objectName(), QStringLiteral("serverList.dedicated.5101.changeIP"));
        QVERIFY(!changing->accessibleDescription().contains(changing->objectName())); // the identifier is for tests alone
        changing->setEntry(dedicated(false, QStringLiteral("198.51.100.99")));
        QVERIFY(changing->isEnabled());

        setTerms({{"free", true}});
        const auto button = make();
        button->click();
        QVERIFY(waitUntil([&] { return !button->isRequesting(); }));
        QVERIFY(m_alerts.tap(t("ipChangeConfirmFree")));
        QVERIFY(waitUntil([&] { return button->isRequested(); }));
        button->setEntry(dedicated(true));
        QVERIFY(button->arrow()->inputs().spinning);
        button->setEntry(dedicated(false));
        QVERIFY(!button->isBusy());
        QVERIFY(!button->arrow()->inputs().spinning);
        QVERIFY(button->isEnabled());

        // Reported with a new address at once (on a service that forgot the first order).
        QVERIFY(waitUntil([&] { return requests(kStatus) >= 1; }));
        m_service.reset();
        setTerms({{"free", true}});
        const auto other = make();
        other->click();
        QVERIFY(waitUntil([&] { return !other->isRequesting(); }));
        QVERIFY(m_alerts.tap(t("ipChangeConfirmFree")));
        QVERIFY(waitUntil([&] { return other->isRequested(); }));
        other->setEntry(dedicated(false));
        QVERIFY(other->isBusy()); // the same address, never reported changing: still ordered
        other->setEntry(dedicated(false, QStringLiteral("198.51.100.99")));
        QVERIFY(!other->isBusy());
        QVERIFY(waitUntil([&] { return requests(kStatus) >= 1; }));
    }

    // The arrow turns once a second clockwise, in 45-degree steps under reduce motion, and rests at 0.
    void arrowTurns()
    {
        IPChangeArrow::Inputs still;
        QCOMPARE(IPChangeArrow::angle(still, 1234.5), 0.0);
        IPChangeArrow::Inputs turning {.spinning = true};
        QCOMPARE(IPChangeArrow::angle(turning, 1000.25), 90.0);
        QCOMPARE(IPChangeArrow::angle(turning, 1000.5), 180.0);
        IPChangeArrow::Inputs stepped {.spinning = true, .reduceMotion = true};
        QCOMPARE(IPChangeArrow::angle(stepped, 1000.30), 90.0);
        QCOMPARE(IPChangeArrow::angle(stepped, 1000.99), 315.0);
        QCOMPARE(IPChangeArrow::color({.highlighted = true, .dark = true}), QColor(238, 242, 255));
        QCOMPARE(IPChangeArrow::color({.dark = false}), QColor(95, 95, 105));

        // Redrawn every frame, or four times a second under reduce motion; never while still.
        design::DesktopSettings::shared().setReduceMotionOverride(true);
        IPChangeArrow arrow(m_themes.dark);
        arrow.resize(32, 32);
        arrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&arrow));
        QCOMPARE(arrow.frameIntervalMs(), 0);
        arrow.setSpinning(true);
        QCOMPARE(arrow.frameIntervalMs(), 250);
        design::DesktopSettings::shared().setReduceMotionOverride(false);
        QVERIFY(arrow.frameIntervalMs() > 0 && arrow.frameIntervalMs() <= 34);
        arrow.setSpinning(false);
        QCOMPARE(arrow.frameIntervalMs(), 0);
        design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
    }
};

QTEST_MAIN(TestIPChangeButton)
#include "tst_ipchange_button.moc"
