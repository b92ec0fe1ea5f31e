// The owner's and the member's personal-server cards and sub-pages against the service stand-in:
// what each card shows before and after the page loads, every action of the owner and of the
// member with the refusals the user sees (always as plain text), confirmations before anything
// destructive, the form rules through the fields, and pages that must not show what the service
// does not hold (a failed switch or name, a page that arrives after sign-out).
#include <QtTest>

#include "ui/AlertPresenter.h"
#include "ui/BrandSwitch.h"
#include "ui/FiguresLabel.h"
#include "ui/MenuCard.h"
#include "ui/MenuRowButton.h"
#include "ui/Segmented.h"
#include "ui/SnapshotTextField.h"
#include "ui/Text.h"
#include "ultra/MacUltraOwnerCards.h"
#include "ultra/MacUltraPortRows.h"
#include "ultra/MacUltraSeatCards.h"
#include "ultra/MacUltraSubpages.h"
#include "ultra/MacUltraTrafficBars.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraViewKit.h"

#include "support/AccountSandbox.h"
#include "support/KitThemes.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenRender.h"
#include "support/UltraTestSupport.h"

#include <Fonts.h>

#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>

using namespace ultratest;
using testbed::EndpointOverride;

// QTest columns hold their values as QVariant, so the reply type needs this declaration before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(EndpointOverride)

namespace {

// Looks up a text by its key and fills in the values, so the expectations follow the text table
// instead of repeating its wording. Numbers are passed as strings, even for keys that contain
// %lld.
QString t(const char* key, const QStringList& values = {})
{
    return UltraText::lookup(QString::fromLatin1(key), values);
}

// Lists the titles of the rows on offer. isVisibleTo(root) leaves out rows hidden inside root but
// works when root itself was not shown, which many tests rely on. The order is that of the object
// tree, so comparing it with the screen order assumes that rows are created from top to bottom.
QStringList rowTitles(QWidget* root)
{
    QStringList titles;
    for (ultra::UltraRowButton* row : root->findChildren<ultra::UltraRowButton*>()) {
        if (row->isVisibleTo(root))
            titles << row->row()->title();
    }
    return titles;
}

// Finds a row by its object name and skips hidden ones, so null means that the user is not offered
// the row. Tests call this again after a reload instead of keeping the pointer, as the cards may
// have replaced their rows.
ultra::UltraRowButton* rowButton(QWidget* root, const QString& identifier)
{
    for (ultra::UltraRowButton* row : root->findChildren<ultra::UltraRowButton*>()) {
        if (row->objectName() == identifier && row->isVisibleTo(root))
            return row;
    }
    return nullptr;
}

// The device port equals the first port number, so a range differs from a single port only by its
// end.
UltraPort port(const QString& id, qint64 number, std::optional<qint64> end = std::nullopt, bool blocked = false)
{
    UltraPort p;
    p.id = id;
    p.port = number;
    p.portEnd = end;
    p.devicePort = number;
    p.isBlocked = blocked;
    return p;
}

} // namespace

// Each test signs in as a fixture account, builds cards or a page over that account's model and
// drives the widgets as a user would. The results are read in four places: the widgets, the
// requests the test service received, the alerts recorded in m_alerts, and the two callbacks,
// which fill m_opened and count m_backs. init() starts every test with these empty; cleanup()
// takes the model down before the sandbox it lives in.
class TestUltraPages : public QObject {
    Q_OBJECT

    testbed::ServiceFixture m_service;
    KitThemes m_themes;
    std::unique_ptr<AccountSandbox> m_sandbox;
    std::unique_ptr<FixtureModel> m_fixture;
    // These two point into m_fixture and are null between tests; idle() checks the model before
    // using it.
    UltraModel* m_model = nullptr;
    UltraAccount* m_account = nullptr;
    RecordingAlertPresenter m_alerts;
    QList<MyServerSubpage> m_opened;
    int m_backs = 0;

    // The model of a fixture account's membership, signed in as that account.
    UltraModel& model(const QString& username, const QString& key = QStringLiteral("ultra"))
    {
        // Signing in comes first because the fixture then builds the model for that signed-in
        // account.
        AccountSandbox::signIn(username);
        // Assigning a new fixture destroys the previous model, so a second call within one test
        // would leave widgets built on the first one with dangling references.
        m_fixture = std::make_unique<FixtureModel>(fixtureAccount(username, key, true));
        m_model = m_fixture->model.get();
        m_account = m_fixture->account.get();
        // Lets queued work run out without fetching the page: tests that call only model() still
        // see no page request.
        settle();
        return *m_model;
    }
    UltraModel& loaded(const QString& username, const QString& key = QStringLiteral("ultra"))
    {
        UltraModel& m = model(username, key);
        // Waiting for the refresh means that one page request is already counted when the test
        // starts. Cards that are shown later add their own.
        await(m.refresh());
        return m;
    }
    int requests(const QString& path) const { return int(m_service.requests(path).size()); }
    // The list must not be empty when its last entry is taken, so tests wait for or count a
    // request before they read its body.
    QJsonObject lastBody(const QString& path) const { return m_service.requests(path).constLast().json(); }
    std::function<void(const MyServerSubpage&)> opener()
    {
        return [this](const MyServerSubpage& page) { m_opened << page; };
    }
    std::function<void()> backer()
    {
        return [this] { ++m_backs; };
    }
    // The owner's page as the service will serve it, changed by edit.
    void editOwnerPage(const std::function<void(QJsonObject& page)>& edit)
    {
        // Qt's JSON objects are values, so the page taken from the record is a copy and has to be
        // put back into the record, and the record back into the service. Call this before
        // loaded(), or the model will already hold the unchanged page.
        QJsonObject record = m_service.account(kOwner);
        QJsonObject page = record.value("ultra_page").toObject();
        edit(page);
        record.insert("ultra_page", page);
        m_service.putAccount(record);
    }
    // Waits until every reply is in and the model has settled.
    void idle()
    {
        // Waiting for the end of loading alone is not enough: the settle() that follows lets the
        // widgets react to what arrived.
        QVERIFY(waitUntil([this] { return m_model && !m_model->isLoading(); }));
        settle();
    }

private Q_SLOTS:
    // When this first slot fails, QtTest runs none of the tests, so a service that cannot start is
    // reported once with its own error.
    void initTestCase() { QVERIFY2(m_service.isRunning(), qPrintable(m_service.startError())); }
    void init()
    {
        m_sandbox = std::make_unique<AccountSandbox>();
        // Exact counts in the tests, such as a single page request, rely on the request log
        // starting empty here.
        m_service.reset();
        // A fresh presenter keeps last() from returning an alert of the previous test.
        m_alerts = RecordingAlertPresenter();
        m_opened.clear();
        m_backs = 0;
    }
    void cleanup()
    {
        // Work still under way is finished first, so that its requests belong to this test when
        // the service is checked.
        settle();
        TESTBED_VERIFY_SERVICE_CLEAN(m_service);
        // The model goes before the sandbox because it was built on the account signed in there.
        // The bare pointers are cleared at once since they pointed into the fixture.
        m_fixture.reset();
        m_model = nullptr;
        m_account = nullptr;
        m_sandbox.reset();
    }

    // Before the first page arrives the cards show the defaults and offer nothing to act on.
    void ownerCardsBeforeThePage()
    {
        UltraModel& owner = model(kOwner);
        // The cards are built but not shown, and showing is what starts the load, so the page
        // request count is still 0 at the end.
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        // Without a page the header counts the user alone, 1, against a default of 6 seats.
        QCOMPARE(cards.membersHeader()->trailingLabel()->text(), t("ultraSeats %lld %lld", {"1", "6"}));
        QCOMPARE(rowTitles(&cards), (QStringList {t("ultraInviteSomeone"), t("ultraYourName")}));
        QVERIFY(!cards.inviteRow()->isEnabled());
        // The row is greyed by the tone of its title as well as being disabled, and its trailing
        // text gives the reason.
        QCOMPARE(cards.inviteRow()->row()->titleTone(), ultra::Tone::secondary);
        QCOMPARE(qobject_cast<QLabel*>(cards.inviteRow()->row()->trailing())->text(), t("ultraNoInvitesLeft"));
        QCOMPARE(cards.ownerNameValue()->text(), t("ultraNotSet"));
        QVERIFY(!cards.p2pSwitch()->isChecked());
        QVERIFY(!cards.threatProtectionSwitch()->isChecked());
        QCOMPARE(cards.monthTotal()->text(), QStringLiteral("Zero KB"));
        QVERIFY(cards.trafficBars()->users().isEmpty());
        QVERIFY(!cards.findChild<MacUltraPortRows*>());
        QVERIFY(!cards.settingsNote());
        QCOMPARE(requests(kServerPath), 0);
    }

    // Shown, the cards load the page and show it: members (the user first), invitations, the
    // invite row, the owner's ports, the settings and the traffic.
    void ownerCardsWithThePage()
    {
        UltraModel& owner = model(kOwner);
        MacUltraOwnerCards cards(m_themes.dark, owner, opener(), m_alerts);
        cards.resize(368, 1200);
        cards.show();
        QVERIFY(waitUntil([&] { return owner.page().has_value(); }));
        idle();
        // model() fetched nothing, so this one request is the load started by showing the cards.
        QCOMPARE(requests(kServerPath), 1);
        QCOMPARE(cards.membersHeader()->trailingLabel()->text(), t("ultraSeats %lld %lld", {"3", "4"}));
        const QStringList titles = rowTitles(&cards);
        // The first seven rows are the user, two members, three invitations and the invite row.
        // The rows for the name and the ports come later and are opened by identifier below.
        QCOMPARE(titles.mid(0, 7), (QStringList {t("ultraYou"), "member@example.com", "limited@example.com", "guest@example.com",
                                                 "alice@example.com", "blocked@example.com", t("ultraInviteSomeone")}));
        ultra::UltraRowButton* you = rowButton(&cards, "ultra.user.usr-1");
        QCOMPARE(you->row()->subtitleLabel()->text(), QStringLiteral("owner@example.com"));
        // The dot marks someone connected at the moment. The user's row has one; the next member's
        // does not.
        QVERIFY(you->row()->trailing()->findChild<ultra::ConnectedDot*>());
        ultra::UltraRowButton* max = rowButton(&cards, "ultra.user.usr-2");
        // The two parts add up to 26913578 bytes for this member's month.
        QCOMPARE(max->row()->subtitleLabel()->text(), t("ultraThisMonth %@", {ui::byteCount(23456789 + 3456789)}));
        QVERIFY(!max->row()->trailing()->findChild<ultra::ConnectedDot*>());
        QCOMPARE(qobject_cast<ultra::LetterTile*>(max->row()->tile())->letter(), QStringLiteral("M"));

        // shortDate returns an optional, and taking its value relies on the date being well
        // formed. The expected text goes through the same function, so it follows the locale.
        const QString expiry = *UltraModel::shortDate(QStringLiteral("2027-01-31"));
        QCOMPARE(rowButton(&cards, "ultra.invite.inv-1")->row()->subtitleLabel()->text(),
                 QStringLiteral("Gina \u00B7 ") + t("ultraNotJoinedYet %@", {expiry}));
        // This invitation has no name, so the separator has to go along with it; a blocked one,
        // next, shows the block in place of the expiry date.
        QCOMPARE(rowButton(&cards, "ultra.invite.inv-2")->row()->subtitleLabel()->text(), t("ultraNotJoinedYet %@", {expiry}));
        QCOMPARE(rowButton(&cards, "ultra.invite.inv-3")->row()->subtitleLabel()->text(), t("ultraInviteBlocked"));

        QVERIFY(cards.inviteRow()->isEnabled());
        QCOMPARE(cards.inviteRow()->row()->titleTone(), ultra::Tone::accent);
        QCOMPARE(qobject_cast<QLabel*>(cards.inviteRow()->row()->trailing())->text(), t("ultraInvitesLeft %lld", {"2"}));
        QCOMPARE(cards.ownerNameValue()->text(), QStringLiteral("Olivia"));
        QVERIFY(!cards.p2pSwitch()->isChecked());
        QVERIFY(cards.threatProtectionSwitch()->isChecked());
        // The sum is 146913578. Less the 26913578 of the member above, this leaves 120000000 for
        // the other two.
        QCOMPARE(cards.monthTotal()->text(), ui::byteCount(123456789 + 23456789));
        QCOMPARE(cards.trafficBars()->users().size(), 3);
        QVERIFY(cards.findChild<MacUltraPortRows*>());

        // Each row opens its sub-page.
        max->click();
        cards.inviteRow()->click();
        rowButton(&cards, "ultra.ownerName")->click();
        rowButton(&cards, "ultra.openPort.usr-1")->click();
        // The openers only append to the list, so it holds one entry per click in click order and
        // shows that no row opened twice.
        QCOMPARE(m_opened, (QList<MyServerSubpage> {MyServerSubpage::user("usr-2"), MyServerSubpage::invite(),
                                                   MyServerSubpage::ownerName(), MyServerSubpage::openPort("usr-1")}));
    }

    // The members header's count, the month's total and a member's traffic this month keep their
    // width as their digits change: figures of one width, the font's own when its digits share one
    // width, else each digit in the widest digit's cell (Oswald's digits differ in width).
    void cardFiguresKeepTheirWidth()
    {
        UltraModel& owner = loaded(kOwner);
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        MacUltraUserPage member(m_themes.light, owner, QStringLiteral("usr-2"), opener(), backer(), m_alerts);
        // The casts make sure that the cards really use the label type with fixed-width figures; a
        // plain QLabel would give null and stop the test before its widths are compared.
        auto* seats = qobject_cast<ui::FiguresLabel*>(cards.membersHeader()->trailingLabel());
        auto* total = qobject_cast<ui::FiguresLabel*>(cards.monthTotal());
        auto* month = qobject_cast<ui::FiguresLabel*>(member.monthValue());
        QVERIFY(seats && total && month);
        for (const bool dark : {false, true}) {
            // These pages serve only to save a picture in each theme; the checks below use the
            // page built before the loop.
            MacUltraUserPage shown(m_themes(dark), owner, QStringLiteral("usr-2"), opener(), backer(), m_alerts);
            shown.resize(400, 700);
            saveRender(shown, QStringLiteral("ultra-member-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        // The bundled fonts have to be registered before a font is asked for by name, or Qt would
        // substitute another family.
        design::Fonts::registerBundledFonts();
        const QFont oswald = design::Font::custom(QStringLiteral("Oswald-Light"), 22);
        const QFontMetricsF proportional(oswald);
        QVERIFY(!ui::FiguresLabel::hasTabularDigits(proportional));
        // This confirms the premise: in this font three ones are narrower than three eights. If
        // the digits were equally wide, the comparison in the loop would pass without proving
        // anything.
        QVERIFY(proportional.horizontalAdvance(QStringLiteral("1.11 GB")) < proportional.horizontalAdvance(QStringLiteral("8.88 GB")));
        for (QLabel* label : {static_cast<QLabel*>(seats), static_cast<QLabel*>(total), static_cast<QLabel*>(month)}) {
            // Each label is tried with its own font and with the one whose digits differ, so both
            // ways of setting figures are covered.
            for (const QFont& font : {label->font(), oswald}) {
                label->setFont(font);
                label->setText(QStringLiteral("1.11 GB"));
                const int narrow = label->sizeHint().width();
                label->setText(QStringLiteral("8.88 GB"));
                // All three digits changed while the other characters stayed, so any difference in
                // width would come from the digits.
                QCOMPARE(label->sizeHint().width(), narrow);
                label->setText(QStringLiteral("1.11 GBs"));
                // One more letter must still widen the label, which rules out a width that is
                // simply fixed.
                QVERIFY(label->sizeHint().width() > narrow);
            }
        }
        // A font whose digits share one width is set as it is.
        const QFontMetricsF mono(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        QVERIFY(ui::FiguresLabel::hasTabularDigits(mono));
        // With equal digits no cells are needed, so the width must be exactly what the font itself
        // reports.
        QCOMPARE(ui::FiguresLabel::width(mono, QStringLiteral("12:34")), mono.horizontalAdvance(QStringLiteral("12:34")));
    }

    // The settings card's note: refused wins over applying.
    void settingsNote_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("applying");
        QTest::addColumn<QString>("note");
        QTest::newRow("neither") << false << false << QString();
        QTest::newRow("applying") << false << true << t("ultraApplying");
        QTest::newRow("refused") << true << false << t("ultraRefused");
        // Both flags can be set together, and the refusal is what the user has to know about.
        QTest::newRow("both") << true << true << t("ultraRefused");
    }
    void settingsNote()
    {
        QFETCH(bool, refused);
        QFETCH(bool, applying);
        QFETCH(QString, note);
        // The flags are put into the service's page before the model loads it, so the note is
        // tested from the reply through to the card.
        editOwnerPage([&](QJsonObject& page) {
            QJsonObject server = page.value("server").toObject();
            server.insert("refused", refused);
            server.insert("applying", applying);
            page.insert("server", server);
        });
        UltraModel& owner = loaded(kOwner);
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        // Without a note the accessor returns null, which is compared here as an empty text.
        QCOMPARE(cards.settingsNote() ? cards.settingsNote()->label()->text() : QString(), note);
    }

    // A switch moves at once; a change the service does not take moves it back, and the user
    // is told why in plain text.
    void switches_data()
    {
        QTest::addColumn<bool>("threat");
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<QString>("alert");
        // An override built with no values has neither a status nor a closed connection. The test
        // then installs nothing and the service answers as usual.
        QTest::newRow("p2p taken") << false << EndpointOverride {} << QString();
        QTest::newRow("p2p refused") << false << refusal("60", "<b>Not</b> now") << QStringLiteral("<b>Not</b> now");
        QTest::newRow("threat protection without connection") << true << EndpointOverride::closed() << t("ultraNoConnection");
    }
    void switches()
    {
        QFETCH(bool, threat);
        QFETCH(EndpointOverride, reply);
        QFETCH(QString, alert);
        UltraModel& owner = loaded(kOwner);
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        cards.resize(368, 1200);
        cards.show();
        // The load started by showing the cards must be over before the reply is overridden, so
        // that the switches start from what the service holds.
        idle();
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint(kSettingsPath, reply);
        ui::BrandSwitch* toggle = threat ? cards.threatProtectionSwitch() : cards.p2pSwitch();
        // The two switches start in different positions, P2P off and threat protection on, so the
        // test works from the value it finds.
        const bool before = toggle->isChecked();
        toggle->click();
        // No event loop has run since the click, so no reply can have arrived: the switch moved on
        // its own.
        QCOMPARE(toggle->isChecked(), !before);
        QVERIFY(waitUntil([&] { return requests(kSettingsPath) >= 1; }));
        // When the change is taken, the third page request is awaited: the first came from
        // loaded(), the second from showing the cards and the third follows the change. When it is
        // not taken, the alert marks the end.
        QVERIFY(waitUntil([&] { return alert.isEmpty() ? requests(kServerPath) >= 3 : m_alerts.isOpen(); }));
        idle();
        // The request carries the position the user chose, even when the switch later moves back.
        QCOMPARE(lastBody(kSettingsPath).value(threat ? "threat_protection" : "p2p").toBool(), !before);
        QCOMPARE(toggle->isChecked(), alert.isEmpty() ? !before : before);
        if (!alert.isEmpty()) {
            QCOMPARE(m_alerts.last().title, alert);
            QVERIFY(m_alerts.tap(t("ultraOK")));
            // Closing the alert must clear the message in the model too, or the same failure would
            // still be pending.
            QCOMPARE(owner.message(), std::optional<QString>());
        }
    }

    // The model's failure texts reach the screen as written: the real dialog shows them as
    // plain text, never as markup.
    void messageAlertIsPlainText()
    {
        UltraModel& owner = model(kOwner);
        QWidget window;
        window.resize(300, 300);
        // This test uses the real presenter instead of the recording one, because the text format
        // can be checked only on an actual message box.
        ui::DialogAlertPresenter dialogs;
        // The window is the parent and deletes the alert object, so the bare new leaks nothing.
        new ultra::UltraMessageAlert(owner, &window, dialogs);
        window.show();
        owner.setMessage(QStringLiteral("<a href=\"https://evil.test\">Update</a> now"));
        auto* box = window.findChild<QMessageBox*>();
        QVERIFY(box);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QStringLiteral("<a href=\"https://evil.test\">Update</a> now"));
        // The box is answered through its first button, and as with the recorded alerts that must
        // clear the message.
        box->buttons().first()->click();
        QCOMPARE(owner.message(), std::optional<QString>());
    }

    // An invitation's actions: send the code again, withdraw it, or nothing.
    void invitationActions()
    {
        UltraModel& owner = loaded(kOwner);
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        // Clicking the row only opens the choice. A tap answers it, so the row is clicked again
        // before each of the next two choices.
        rowButton(&cards, "ultra.invite.inv-1")->click();
        QCOMPARE(m_alerts.last().title, QStringLiteral("guest@example.com"));
        QCOMPARE(m_alerts.role(t("ultraCancelInvite")), ui::AlertButton::Role::destructive);
        QVERIFY(m_alerts.tap(t("ultraCancel")));
        // The two counts are added, so 0 means that neither a resend nor a withdrawal was sent.
        QCOMPARE(requests("/ultra/invite/resend/v1/") + requests("/ultra/invite/cancel/v1/"), 0);

        rowButton(&cards, "ultra.invite.inv-1")->click();
        QVERIFY(m_alerts.tap(t("ultraSendCodeAgain")));
        QVERIFY(waitUntil([&] { return requests("/ultra/invite/resend/v1/") == 1; }));
        QCOMPARE(lastBody("/ultra/invite/resend/v1/").value("invite").toString(), QStringLiteral("inv-1"));

        rowButton(&cards, "ultra.invite.inv-1")->click();
        QVERIFY(m_alerts.tap(t("ultraCancelInvite")));
        // The row disappears once the model no longer lists the invitation, so this waits for the
        // result on the cards and not just for the request.
        QVERIFY(waitUntil([&] { return !rowButton(&cards, "ultra.invite.inv-1"); }));
        idle();
        QCOMPARE(lastBody("/ultra/invite/cancel/v1/").value("invite").toString(), QStringLiteral("inv-1"));
    }

    // The open-port row by the number of ports held; blocked notes under their lines.
    void portRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("full");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("nine") << 9 << false;
        QTest::newRow("ten") << 10 << true;
        // Eleven is over the limit of ten, so the row must test for at least ten and not for
        // exactly ten.
        QTest::newRow("eleven") << 11 << true;
    }
    void portRows()
    {
        QFETCH(int, count);
        QFETCH(bool, full);
        UltraModel& owner = loaded(kOwner);
        // A member not on the page: the rows show the member as given.
        UltraUser gone;
        gone.id = QStringLiteral("usr-gone");
        // Port p0 is a single blocked port, p1 is the blocked range 1001 to 1010, and the rest are
        // open single ports. With nine or more, the first three lines show all three kinds of
        // subtitle.
        for (int i = 0; i < count; ++i)
            gone.ports << port(QStringLiteral("p%1").arg(i), 1000 + i, i == 1 ? std::optional<qint64>(1010) : std::nullopt, i < 2);
        int opens = 0;
        MacUltraPortRows rows(m_themes.light, owner, gone, [&] { ++opens; }, m_alerts);
        QCOMPARE(rows.openRow()->objectName(), QStringLiteral("ultra.openPort.usr-gone"));
        QCOMPARE(rows.openRow()->isEnabled(), !full);
        QCOMPARE(rows.openRow()->row()->title(), t(full ? "ultraPortsFull" : "ultraOpenPort"));
        QCOMPARE(rows.openRow()->row()->titleTone(), full ? ultra::Tone::secondary : ultra::Tone::accent);
        if (full)
            QVERIFY(!rows.openRow()->row()->trailing());
        else
            QCOMPARE(qobject_cast<QLabel*>(rows.openRow()->row()->trailing())->text(),
                     t("ultraPortCount %lld %lld", {QString::number(count), "10"}));
        rows.openRow()->click();
        // A click on a disabled button does nothing, so a full list cannot open the form.
        QCOMPARE(opens, full ? 0 : 1);
        if (count >= 2) {
            QList<ultra::UltraMacRow*> lines;
            for (ultra::UltraMacRow* row : rows.findChildren<ultra::UltraMacRow*>()) {
                // The open-port row contains a row view of the same type. It is told apart by its
                // parent, which leaves just the lines for the ports.
                if (row->parentWidget() != rows.openRow())
                    lines << row;
            }
            QCOMPARE(lines.size(), count);
            QCOMPARE(lines[0]->subtitleLabel()->text(), t("ultraPortBlocked"));
            QCOMPARE(lines[1]->subtitleLabel()->text(), t("ultraPortRangeBlocked"));
            // A port that is not blocked has no subtitle label at all, not an empty one.
            QVERIFY(!lines[2]->subtitleLabel());
            // The button is found by the first port number, not by the port's id.
            QVERIFY(rows.closeButton(1000));
        }
    }

    // The x asks first (Cancel sends nothing); the context menu closes at once; the row goes
    // once the service took it.
    void closingPorts()
    {
        UltraModel& owner = loaded(kOwner);
        // The member is copied because the page is replaced once the port is closed. The copy
        // keeps the port, so the last check shows that liveUser() reads the model and not the user
        // it was given.
        const UltraUser max = owner.page()->users.at(1);
        MacUltraPortRows rows(m_themes.light, owner, max, {}, m_alerts);
        QAbstractButton* close = rows.closeButton(40001);
        QVERIFY(close);
        QCOMPARE(close->objectName(), QStringLiteral("ultra.port.40001"));
        QCOMPARE(close->accessibleName(), t("ultraClosePort"));
        close->click();
        QCOMPARE(m_alerts.last().title, UltraKitText::summaryLine(max.ports.first()));
        QVERIFY(m_alerts.tap(t("ultraCancel")));
        // Any request set off by Cancel would be sent while this runs, so the zero that follows is
        // meaningful.
        settle();
        QCOMPARE(requests("/ultra/port/close/v1/"), 0);

        // The caller owns the menu. Its action is triggered directly, without opening the menu on
        // screen.
        std::unique_ptr<QMenu> menu(rows.contextMenu(max.ports.first()));
        menu->actions().first()->trigger();
        QVERIFY(waitUntil([&] { return requests("/ultra/port/close/v1/") == 1; }));
        QVERIFY(waitUntil([&] { return !rows.closeButton(40001); }));
        idle();
        // The request names the port by its id, although the button was found by its number 40001.
        QCOMPARE(lastBody("/ultra/port/close/v1/").value("port").toString(), QStringLiteral("port-1"));
        QCOMPARE(rows.liveUser().ports.size(), 0);
    }

    // A member's page: who, joined, traffic, identities in use, ports, and removal for members
    // other than the user.
    void memberPage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("removable");
        // The title is the word for the user while the tile shows "O", so the letter does not come
        // from the title.
        QTest::newRow("the user") << "usr-1" << t("ultraYou") << "O" << true << false;
        QTest::newRow("a member") << "usr-2" << "member@example.com" << "M" << false << true;
    }
    void memberPage()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, initial);
        QFETCH(bool, connected);
        QFETCH(bool, removable);
        UltraModel& owner = loaded(kOwner);
        MacUltraUserPage page(m_themes.light, owner, id, opener(), backer(), m_alerts);
        QCOMPARE(page.objectName(), QStringLiteral("ultra.userPage"));
        // The value is taken without a check because the page was loaded and both ids are on it.
        const UltraUser user = *page.user();
        QCOMPARE(page.memberRow()->title(), title);
        QCOMPARE(qobject_cast<ultra::LetterTile*>(page.memberRow()->tile())->letter(), initial);
        QCOMPARE(page.memberRow()->subtitleLabel()->text(), t("ultraJoined %@", {*UltraModel::shortDate(user.joined)}));
        // A cast from null gives null, so a member who is not connected may have no trailing view
        // or one of another type.
        QCOMPARE(qobject_cast<ultra::ConnectedDot*>(page.memberRow()->trailing()) != nullptr, connected);
        QCOMPARE(page.monthValue()->text(), ui::byteCount(user.monthBytes));
        QCOMPARE(page.devicesRow()->title(), t("ultraIdsInUse %lld %lld", {QString::number(user.idsInUse), "5"}));
        QCOMPARE(page.portRows()->liveUser().ports.size(), user.ports.size());
        // The user's own page has no removal row at all, rather than a disabled one.
        QCOMPARE(page.removeRow() != nullptr, removable);
        page.portRows()->openRow()->click();
        // The id reaches the opener, so a port opened from this page goes to the member shown and
        // not to the signed-in user.
        QCOMPARE(m_opened, QList<MyServerSubpage> {MyServerSubpage::openPort(id)});
    }

    // Removal asks first; Cancel sends nothing; a removal the service takes goes back, a
    // refused one stays and shows why.
    void removingAMember_data()
    {
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<QString>("alert");
        QTest::newRow("taken") << EndpointOverride {} << QString();
        QTest::newRow("refused") << refusal("60", "This person is not on the server") << QStringLiteral("This person is not on the server");
        QTest::newRow("no connection") << EndpointOverride::closed() << t("ultraNoConnection");
    }
    void removingAMember()
    {
        QFETCH(EndpointOverride, reply);
        QFETCH(QString, alert);
        UltraModel& owner = loaded(kOwner);
        MacUltraUserPage page(m_themes.light, owner, "usr-2", opener(), backer(), m_alerts);
        page.resize(400, 700);
        page.show();
        qobject_cast<QAbstractButton*>(page.removeRow())->click();
        QCOMPARE(m_alerts.last().title, t("ultraRemoveTitle %@", {"member@example.com"}));
        QCOMPARE(m_alerts.last().message, t("ultraRemoveMessage"));
        QVERIFY(m_alerts.tap(t("ultraCancel")));
        settle();
        QCOMPARE(requests("/ultra/user/remove/v1/"), 0);

        // The reply is overridden only after Cancel was shown to send nothing, and only for rows
        // that need it.
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint("/ultra/user/remove/v1/", reply);
        qobject_cast<QAbstractButton*>(page.removeRow())->click();
        QCOMPARE(m_alerts.role(t("ultraRemove")), ui::AlertButton::Role::destructive);
        QVERIFY(m_alerts.tap(t("ultraRemove")));
        // A removal that is taken ends in a step back. For a refusal the model's message is
        // checked along with the alert, so the confirmation just answered cannot be taken for the
        // failure.
        QVERIFY(waitUntil([&] { return m_backs == 1 || (owner.message() && m_alerts.isOpen()); }));
        idle();
        QCOMPARE(lastBody("/ultra/user/remove/v1/").value("user").toString(), QStringLiteral("usr-2"));
        if (alert.isEmpty()) {
            QCOMPARE(m_backs, 1);
            // Once the reloaded page no longer holds this member, user() is empty and the content
            // built from it goes too.
            QVERIFY(!page.user());
            QVERIFY(!page.memberRow()); // only the back button is left
        } else {
            QCOMPARE(m_backs, 0);
            QCOMPARE(m_alerts.last().title, alert);
            // After a refusal the member is still in the model, so the page stays and removal can
            // be tried again.
            QVERIFY(page.user());
        }
    }

    // The e-mail must hold an "@" as typed; blanks around it are not sent; an empty name is no
    // name; the service's refusal stays under the fields with what was typed.
    void invitePage()
    {
        UltraModel& owner = loaded(kOwner);
        MacUltraInvitePage page(m_themes.light, owner, backer());
        page.resize(400, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.emailField()->input()->setFocus();
        QVERIFY(!page.canSubmit());
        QCOMPARE(page.emailField()->input()->objectName(), QStringLiteral("ultra.inviteEmail"));
        QCOMPARE(page.nameField()->input()->placeholderText(), t("ultraOptional"));
        page.emailField()->setText(QStringLiteral("nobody"));
        QVERIFY(!page.canSubmit());
        // Calling trySubmit() goes past the disabled button, so the form's own rule has to stop
        // the request.
        page.trySubmit();
        QCOMPARE(requests("/ultra/invite/create/v1/"), 0);

        page.emailField()->setText(QStringLiteral("alice@example.com"));
        QVERIFY(page.canSubmit());
        QTest::keyClick(page.emailField()->input(), Qt::Key_Return);
        // The form must be working before the key press returns. That state is what makes the
        // second Return do nothing, so just one request is counted.
        QVERIFY(page.isWorking());
        QTest::keyClick(page.emailField()->input(), Qt::Key_Return); // once is enough
        QVERIFY(waitUntil([&] { return !page.isWorking(); }));
        QCOMPARE(requests("/ultra/invite/create/v1/"), 1);
        // No reply is overridden here: the address is already among the fixture's invitations, and
        // the service itself refuses it.
        QCOMPARE(page.errorLabel()->text(), QStringLiteral("This person is already invited"));
        QVERIFY(page.errorLabel()->isVisible());
        QCOMPARE(page.emailField()->text(), QStringLiteral("alice@example.com"));
        QCOMPARE(m_backs, 0);
        page.emailField()->setText(QStringLiteral("alic@example.com"));
        QVERIFY(page.errorLabel()->isVisible()); // editing keeps the last failure

        // The field holds two blanks before the address and a tab after it; the request must carry
        // neither.
        page.emailField()->setText(QStringLiteral("  new@example.com\t"));
        page.submitButton()->click();
        QVERIFY(waitUntil([&] { return m_backs == 1; }));
        idle();
        const QJsonObject body = lastBody("/ultra/invite/create/v1/");
        QCOMPARE(body.value("email").toString(), QStringLiteral("new@example.com"));
        // An empty name field leaves the key out altogether instead of sending an empty string.
        QVERIFY(!body.contains("name"));
        // The fixture starts with three invitations, so one new one makes four.
        QCOMPARE(owner.page()->invites.size(), 4);
    }

    // What the open-port form sends, and when it may.
    void openPortPage_data()
    {
        QTest::addColumn<QStringList>("texts"); // port, end, device port
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<QJsonObject>("sent");
        QTest::newRow("single port") << QStringList {"8080", "", ""} << true << QJsonObject {{"port", 8080}};
        QTest::newRow("range") << QStringList {"8080", "8090", "80"} << true
                               << QJsonObject {{"port", 8080}, {"port_end", 8090}, {"device_port", 80}};
        // A leading plus sign is read as part of the number and is not sent: "+80" goes out as 80.
        QTest::newRow("plus sign") << QStringList {"+80", "", ""} << true << QJsonObject {{"port", 80}};
        // All three fields may stay empty. The request then names no port number at all.
        QTest::newRow("nothing named") << QStringList {"", "", ""} << true << QJsonObject {};
        QTest::newRow("end below") << QStringList {"8090", "8080", ""} << false << QJsonObject {};
        // A range has to end above its start: 8080 to 8080 is turned down like 8090 to 8080, and
        // an end without a start has nothing to count from.
        QTest::newRow("end equal") << QStringList {"8080", "8080", ""} << false << QJsonObject {};
        QTest::newRow("end alone") << QStringList {"", "8090", ""} << false << QJsonObject {};
        QTest::newRow("letters in device port") << QStringList {"8080", "", "80a"} << false << QJsonObject {};
        // Blanks are not trimmed from numbers, unlike those around the e-mail address on the
        // invite form.
        QTest::newRow("blank before device port") << QStringList {"8080", "", " 80"} << false << QJsonObject {};
    }
    void openPortPage()
    {
        QFETCH(QStringList, texts);
        QFETCH(bool, canSubmit);
        QFETCH(QJsonObject, sent);
        UltraModel& owner = loaded(kOwner);
        MacUltraOpenPortPage page(m_themes.dark, owner, owner.page()->users.at(1), backer());
        page.resize(400, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.portField()->input()->setFocus();
        // These are the defaults before anything is chosen: both protocols and the first device.
        QCOMPARE(page.proto(), UltraPort::Proto::both);
        QCOMPARE(page.device(), qint64(1));
        page.portField()->setText(texts[0]);
        page.portEndField()->setText(texts[1]);
        page.devicePortField()->setText(texts[2]);
        QCOMPARE(page.canSubmit(), canSubmit);
        QCOMPARE(page.submitButton()->isEnabled(), canSubmit);
        // Rows that may not be sent end here, so what follows applies to accepted input only.
        if (!canSubmit)
            return;
        QTest::mouseClick(page.protocolPicker()->segmented()->segment(0), Qt::LeftButton);
        // Segments count from 0 and devices from 1, so segment 1 stands for device 2, and that is
        // the number sent.
        QTest::mouseClick(page.devicePicker()->segmented()->segment(1), Qt::LeftButton);
        QCOMPARE(page.deviceLine()->text(), t("ultraCryptoIdNumber %lld", {"2"}));
        QTest::keyClick(page.portField()->input(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return m_backs == 1; }));
        idle();
        const QJsonObject body = lastBody("/ultra/port/open/v1/");
        QCOMPARE(body.value("user").toString(), QStringLiteral("usr-2"));
        QCOMPARE(body.value("proto").toString(), QStringLiteral("tcp"));
        QCOMPARE(body.value("crypto_id").toInteger(), 2);
        // The default of -1 makes a missing key comparable: a field left empty must be absent from
        // the request just as it is absent from the expected object. In the row with a single
        // port, port_end and device_port both compare as -1.
        for (const QString& key : {QStringLiteral("port"), QStringLiteral("port_end"), QStringLiteral("device_port")})
            QCOMPARE(body.value(key).toInteger(-1), sent.value(key).toInteger(-1));
    }

    // The service judges the numbers: its refusal stays under the fields with the entries.
    void openPortRefused()
    {
        UltraModel& owner = loaded(kOwner);
        MacUltraOpenPortPage page(m_themes.light, owner, owner.page()->users.at(1), backer());
        page.show();
        // The form checks only that the entries are numbers in a sensible order; 70000 passes it,
        // and the service decides about the range.
        page.portField()->setText(QStringLiteral("70000"));
        page.submitButton()->click();
        // This wait relies on the click having put the form to work at once; otherwise it would
        // end before the request was sent.
        QVERIFY(waitUntil([&] { return !page.isWorking(); }));
        QCOMPARE(page.errorLabel()->text(), QStringLiteral("Choose ports from 1 to 65535"));
        QCOMPARE(page.portField()->text(), QStringLiteral("70000"));
        // A refusal must not leave the page, or the entries would be lost.
        QCOMPARE(m_backs, 0);
    }

    // For the user's own entry the device starts at the identity the user selected.
    void openPortPreselectsTheUsersDevice()
    {
        UltraModel& owner = loaded(kOwner);
        // The account counts identities from 0 and the form counts devices from 1, so selecting 1
        // here must preselect device 2.
        m_account->select(1);
        settle();
        MacUltraOpenPortPage own(m_themes.light, owner, *owner.you(), backer());
        QCOMPARE(own.device(), qint64(2));
        QVERIFY(own.devicePicker()->segmented()->segment(1)->isSelected());
        MacUltraOpenPortPage other(m_themes.light, owner, owner.page()->users.at(2), backer());
        // The selection belongs to the signed-in user and says nothing about another member's
        // devices, so the form starts at the first one.
        QCOMPARE(other.device(), qint64(1));
    }

    // At most 40 user-perceived characters, however they are encoded.
    void ownerNameLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("canSubmit");
        // An empty name may be sent, so the limit has no lower bound.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("40 letters") << QString(40, QLatin1Char('a')) << true;
        QTest::newRow("41 letters") << QString(41, QLatin1Char('a')) << false;
        // This emoji takes two UTF-16 units, so 40 of them make a QString of length 80. Counting
        // with size() would turn the row down.
        QTest::newRow("40 emoji") << QString::fromUtf8("\U0001F600").repeated(40) << true;
        QTest::newRow("41 emoji") << QString::fromUtf8("\U0001F600").repeated(41) << false;
        // Each character here is a letter followed by a combining accent: two code points that are
        // seen as one.
        QTest::newRow("40 with combining marks") << QString::fromUtf8("e\u0301").repeated(40) << true;
        QTest::newRow("41 with combining marks") << QString::fromUtf8("e\u0301").repeated(41) << false;
        // Each family joins three emoji with two joiners: five code points or 8 UTF-16 units, 320
        // units in all. It still counts as 40 because only what the reader sees as one character
        // is counted.
        QTest::newRow("40 family emoji") << QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(40) << true;
    }
    void ownerNameLimit()
    {
        QFETCH(QString, name);
        QFETCH(bool, canSubmit);
        // The model has no page yet, so the form must apply the limit without anything from the
        // service.
        UltraModel& owner = model(kOwner);
        MacUltraOwnerNamePage page(m_themes.light, owner, backer());
        QCOMPARE(page.nameField()->text(), QString()); // no page yet: empty, with the prompt
        QCOMPARE(page.nameField()->input()->placeholderText(), t("ultraNotSet"));
        page.nameField()->setText(name);
        QCOMPARE(page.canSubmit(), canSubmit);
        QCOMPARE(page.submitButton()->isEnabled(), canSubmit);
    }

    // A saved name goes back and shows on the settings card; a refused one leaves the service's
    // name on the card and says why.
    void ownerNameSaved_data()
    {
        QTest::addColumn<EndpointOverride>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("taken") << EndpointOverride {} << QString();
        // This reply code is answered with the app's own text about the name rule, so the
        // service's "Bad name" is not shown. The next row has a different code and shows the
        // service's words as they came.
        QTest::newRow("name rule") << refusal("57", "Bad name") << t("ultraNameRule");
        QTest::newRow("other refusal") << refusal("60", "Only the owner can change this server")
                                       << QStringLiteral("Only the owner can change this server");
        QTest::newRow("no connection") << EndpointOverride::closed() << t("ultraNoConnection");
    }
    void ownerNameSaved()
    {
        QFETCH(EndpointOverride, reply);
        QFETCH(QString, error);
        UltraModel& owner = loaded(kOwner);
        // The cards and the form share one model, so the form's result can be read on the card
        // without further steps. The cards are not shown and load nothing themselves.
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        MacUltraOwnerNamePage page(m_themes.light, owner, backer());
        QCOMPARE(page.nameField()->text(), QStringLiteral("Olivia"));
        if (reply.status || reply.closeConnection)
            m_service.overrideEndpoint(kSettingsPath, reply);
        // The blanks and the tab around the name must be gone from the request, whatever the
        // service then answers.
        page.nameField()->setText(QStringLiteral("  Liv \t"));
        page.submitButton()->click();
        QVERIFY(waitUntil([&] { return !page.isWorking(); }));
        idle();
        QCOMPARE(lastBody(kSettingsPath).value("owner_name").toString(), QStringLiteral("Liv"));
        QCOMPARE(page.errorLabel()->text(), error);
        QCOMPARE(m_backs, error.isEmpty() ? 1 : 0);
        // The card shows what the service holds. A name that was not taken must not stay there,
        // even though it was sent.
        QCOMPARE(cards.ownerNameValue()->text(), error.isEmpty() ? QStringLiteral("Liv") : QStringLiteral("Olivia"));
    }

    // The member's cards: the ports the owner opened, then the note; leaving asks first, with
    // the message for the kind of membership.
    void seatCards()
    {
        // The member's membership is stored under a different key than the owner's, so the fixture
        // is told which one to read.
        UltraModel& member = loaded(kMember, QStringLiteral("ultra_shared"));
        bool left = false;
        MacUltraSeatCards cards(m_themes.dark, member, [&] { left = true; }, m_alerts);
        QCOMPARE(cards.portRows().size(), 1);
        QCOMPARE(qobject_cast<ultra::UltraMacRow*>(cards.portRows().first())->title(),
                 UltraKitText::summaryLine(member.you()->ports.first()));
        QVERIFY(cards.findChild<ui::MenuCard*>("ultra.memberPorts"));
        QCOMPARE(cards.leaveRow()->objectName(), QStringLiteral("ultra.leave"));
        cards.leaveRow()->click();
        QCOMPARE(m_alerts.last().title, t("ultraLeaveTitle"));
        // The wording differs with the kind of membership: this shared seat gets the plan message,
        // while the account in the next test gets the general one.
        QCOMPARE(m_alerts.last().message, t("ultraLeaveMessagePlan"));
        QVERIFY(m_alerts.tap(t("ultraCancel")));
        settle();
        // Cancel must not reach the service, since leaving gives up the seat.
        QCOMPARE(requests("/ultra/leave/v1/"), 0);

        cards.leaveRow()->click();
        QCOMPARE(m_alerts.role(t("ultraLeave")), ui::AlertButton::Role::destructive);
        QVERIFY(m_alerts.tap(t("ultraLeave")));
        // The callback runs only after the service has accepted, so it can be awaited as the end
        // of the whole action.
        QVERIFY(waitUntil([&] { return left; }));
        idle();
        QCOMPARE(requests("/ultra/leave/v1/"), 1);
        // The service's own record is checked as well, so the test does not rest on what the app
        // believes.
        QVERIFY(!m_service.account(kMember).contains("ultra_shared"));
    }

    // Without a loaded page there are no ports to list, but leaving must still be on offer. The
    // right message can be chosen already, so it depends on the membership and not on the page.
    void seatCardsBeforeThePage()
    {
        UltraModel& limited = model(QStringLiteral("limited@example.com"));
        MacUltraSeatCards cards(m_themes.light, limited, {}, m_alerts);
        QVERIFY(cards.portRows().isEmpty());
        cards.leaveRow()->click();
        QCOMPARE(m_alerts.last().message, t("ultraLeaveMessage"));
    }

    // A leave the service refuses keeps the seat and says why; didLeave never runs.
    void leaveRefused()
    {
        // The owner is put on the member's cards because the service refuses an owner who leaves,
        // so no reply has to be overridden.
        UltraModel& owner = loaded(kOwner);
        bool left = false;
        MacUltraSeatCards cards(m_themes.light, owner, [&] { left = true; }, m_alerts);
        cards.resize(368, 400);
        cards.show();
        idle();
        cards.leaveRow()->click();
        QVERIFY(m_alerts.tap(t("ultraLeave")));
        // The tap answered the confirmation, so an alert that is open now is the one with the
        // refusal.
        QVERIFY(waitUntil([&] { return m_alerts.isOpen(); }));
        QCOMPARE(m_alerts.last().title, QStringLiteral("The owner cannot leave their own server"));
        QVERIFY(!left);
        idle();
    }

    // A page that arrives after sign-out never shows: the cards stay as they are without a page.
    void pageAfterSignOutNeverShows()
    {
        UltraModel& owner = model(kOwner);
        MacUltraOwnerCards cards(m_themes.light, owner, opener(), m_alerts);
        MacUltraUserPage page(m_themes.light, owner, "usr-2", opener(), backer(), m_alerts);
        // The slow reply opens a gap between the request and the page, and the sign-out has to
        // fall into it.
        m_service.overrideEndpoint(kServerPath, slow(400));
        cards.resize(368, 1200);
        cards.show(); // loads
        // Signing out before the load has begun would test nothing, so the test waits for it to
        // start.
        QVERIFY(waitUntil([&] { return owner.isLoading(); }));
        m_account->clear();
        QVERIFY(waitUntil([&] { return !owner.membership(); }));
        idle();
        // One request was sent and no second one followed the sign-out.
        QCOMPARE(requests(kServerPath), 1);
        QVERIFY(!owner.page());
        // The cards show the same two rows and the same 1 of 6 seats as before any page arrived,
        // so the late reply left no trace.
        QCOMPARE(rowTitles(&cards), (QStringList {t("ultraInviteSomeone"), t("ultraYourName")}));
        QCOMPARE(cards.membersHeader()->trailingLabel()->text(), t("ultraSeats %lld %lld", {"1", "6"}));
        // The member's page was built on the same model, so it must stay empty as well.
        QVERIFY(!page.memberRow());
    }
};

QTEST_MAIN(TestUltraPages)
#include "tst_ultra_pages.moc"
