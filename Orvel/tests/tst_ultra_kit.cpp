// The personal-server view kit without a service: traffic bars (widths, colours, a total that
// cannot overflow, what assistive technology reads), byte counts, rows, the form frame (Escape,
// Return, the capsule's states, the error line as plain text), fields in still pictures, and
// the pending card.
#include <QtTest>

#include "ui/Environment.h"
#include "ui/IconButtons.h"
#include "ui/Segmented.h"
#include "ui/Text.h"
#include "ui/SnapshotTextField.h"
#include "ultra/MacUltraPendingCard.h"
#include "ultra/MacUltraTrafficBars.h"
#include "ultra/UltraFormPage.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraViewKit.h"

#include "support/KitThemes.h"

#include <Fonts.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>

#include <limits>

namespace {

// Builds one user for the bars. An empty name is passed on as no name at all, so callers can leave
// it out.
UltraUser member(const QString& id, qint64 bytes, bool isYou = false, const QString& name = {})
{
    UltraUser user;
    user.id = id;
    user.isYou = isYou;
    user.monthBytes = bytes;
    user.name = name.isEmpty() ? std::optional<QString>() : std::optional(name);
    return user;
}

QList<UltraUser> members(const QList<qint64>& bytes)
{
    QList<UltraUser> users;
    // The index serves as the id, which keeps ids distinct, and the first entry is the user's own.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        users << member(QString::number(i), bytes[i], i == 0);
    return users;
}

} // namespace

// The layout, total and byte count checks call static or free functions with plain data; the
// others build a widget on the stack, drive it by calls or simulated input and read its accessors
// or its pixels. The themes are the only state the tests share, and none of them needs a signed-in
// account.
class TestUltraKit : public QObject {
    Q_OBJECT

    KitThemes m_themes;

private Q_SLOTS:
    void bars_data()
    {
        QTest::addColumn<QList<qint64>>("bytes");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<QList<qreal>>("widths");
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("no members") << QList<qint64> {} << 300.0 << QList<qreal> {};
        // A total of zero must not be divided by: every bar gets the minimum width of 18.
        QTest::newRow("all at zero") << QList<qint64> {0, 0, 0} << 300.0 << QList<qreal> {18, 18, 18};
        // Three bars leave 300 - 2 * 3 = 294 for traffic and the first takes it all. The minimum
        // widths of the others are not taken from it, so the row is wider than 300.
        QTest::newRow("one has it all") << QList<qint64> {500, 0, 0} << 300.0 << QList<qreal> {294, 18, 18};
        QTest::newRow("a single byte") << QList<qint64> {1, 0} << 200.0 << QList<qreal> {197, 18};
        // After one gap of 3 there are 200 points to share: 300 of 400 bytes gives 150 and 100 of
        // 400 gives 50.
        QTest::newRow("shared by traffic") << QList<qint64> {300, 100} << 203.0 << QList<qreal> {150, 50};
        // Counts whose sum passes the 64-bit range: the total holds at the largest count.
        QTest::newRow("sum beyond 64 bits") << QList<qint64> {max, max} << 203.0 << QList<qreal> {200, 200};
        // The usable width is 100. The negative count gets the minimum and must not lower the
        // total to 5, which would stretch the other bar to 200.
        QTest::newRow("a negative count") << QList<qint64> {-5, 10} << 103.0 << QList<qreal> {18, 100};
    }
    void bars()
    {
        QFETCH(QList<qint64>, bytes);
        QFETCH(qreal, width);
        QFETCH(QList<qreal>, widths);
        const QList<MacUltraTrafficBars::Column> columns = MacUltraTrafficBars::layout(members(bytes), width);
        QCOMPARE(columns.size(), widths.size());
        qreal x = 0;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            QCOMPARE(columns[i].bar.width(), widths[i]);
            // Each bar starts where the widths and gaps before it end. For the row with one large
            // member the lefts are 0, 294 + 3 = 297 and 297 + 18 + 3 = 318.
            QCOMPARE(columns[i].bar.left(), x);
            x += widths[i] + MacUltraTrafficBars::kSpacing;
        }
    }

    void barsTotalNeverWraps()
    {
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        // Plain signed addition would overflow here, which C++ leaves undefined; the total has to
        // stop at the largest value and stay there when 7 more is added.
        QCOMPARE(MacUltraTrafficBars::total(members({max, max, 7})), max);
        QCOMPARE(MacUltraTrafficBars::total(members({2, 3})), qint64(5));
    }

    // The user's bar in the full accent, the others' at 0.55; the strip is 28 points whatever
    // it holds, and reads as one line of initials and counts.
    void barsDrawn()
    {
        MacUltraTrafficBars bars(m_themes.light);
        bars.resize(200, 40);
        // The strip was asked for 40 and must hold its own height.
        QCOMPARE(bars.height(), 28);
        // The lower-case name checks that the initial is put in capitals: "olivia" reads as "O".
        const QList<UltraUser> users {member("1", 1500000, true, "olivia"), member("2", 1500000, false, "Max")};
        bars.setUsers(users);
        QCOMPARE(bars.accessibleName(), QStringLiteral("O 1.5 MB, M 1.5 MB"));
        // An empty list has to clear the spoken text too, or a screen reader would go on reading
        // the previous members.
        bars.setUsers({});
        QCOMPARE(bars.accessibleName(), QString());

        QImage image = kitCanvas({200, 28});
        QPainter painter(&image);
        MacUltraTrafficBars::draw(painter, users, QRectF(0, 0, 200, 28), false);
        // Painting must be finished before the pixels of the image are read.
        painter.end();
        const QList<MacUltraTrafficBars::Column> columns = MacUltraTrafficBars::layout(users, 200);
        // The bar, a gap of 5 and one line of text form a block that is centred in the 28 points,
        // so half of the remaining height lies above the bar. This repeats the arithmetic of the
        // drawing and has to change along with it.
        const qreal barTop = (28 - (MacUltraTrafficBars::kBarHeight + 5 + QFontMetricsF(design::Font::system(11, QFont::DemiBold)).height())) / 2;
        const QColor own = kitPixel(image, {columns[0].bar.center().x(), barTop + 3.5});
        const QColor other = kitPixel(image, {columns[1].bar.center().x(), barTop + 3.5});
        QVERIFY2(kitNear(own, MacTheme::blue()), qPrintable(own.name(QColor::HexArgb)));
        // The others' bars are told apart by alpha alone: 0.55 * 255 = 140.25, rounded to 140.
        QCOMPARE(other.alpha(), qRound(0.55 * 255));
    }

    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "Zero KB";
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("a kilobyte") << qint64(1000) << "1 KB";
        // Units are powers of 1000, and kilobytes carry no decimals: 12.6 becomes 13.
        QTest::newRow("kilobytes whole") << qint64(12600) << "13 KB";
        // 999.999 KB rounds to 1000 KB, which has to move up to the next unit instead of being
        // shown with four digits.
        QTest::newRow("rounds up a unit") << qint64(999999) << "1 MB";
        QTest::newRow("megabytes") << qint64(1500000) << "1.5 MB";
        QTest::newRow("trailing zero dropped") << qint64(120000000) << "120 MB";
        // Gigabytes keep up to two decimals where megabytes keep one, as in 1.5 MB.
        QTest::newRow("gigabytes") << qint64(2250000000) << "2.25 GB";
        // 9223372036854775807 bytes is about 9.22 * 10^18, so the units must reach EB.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9.22 EB";
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ui::byteCount(bytes), text);
    }

    // A disabled row draws at half opacity, tile and trailing view included; a long title loses
    // its middle and keeps both ends.
    void rows()
    {
        QLabel* trailing = new QLabel(QStringLiteral("3 left"));
        ultra::UltraMacRow row(m_themes.dark, ultra::Tile::letter("M"),
                               QStringLiteral("a-very-long-member-address-that-does-not-fit@example.com"), QStringLiteral("1.5 MB this month"),
                               ultra::Tone::accent, trailing);
        row.resize(220, 60);
        QVERIFY(row.minimumSizeHint().height() >= 52 || row.minimumHeight() == 52);
        // An enabled row carries no effect. A graphics effect applies to a widget together with
        // its children, which is how one opacity value dims the tile and the trailing view as
        // well.
        QVERIFY(!row.graphicsEffect());
        row.setEnabled(false);
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row.graphicsEffect());
        QVERIFY(fade);
        QCOMPARE(fade->opacity(), 0.5);
        row.setEnabled(true);
        // The effect must be removed again and not just set to full opacity.
        QVERIFY(!row.graphicsEffect());

        // The title is fitted again with the label's own style at a set width of 120, so the
        // outcome does not depend on how the row divides its 220 points.
        const ui::FitLabel::Fit fit = ui::FitLabel::fit(row.title(), row.titleLabel()->textStyle(), 120);
        QVERIFY(fit.lines.size() <= 2);
        QVERIFY(fit.elided);
        // A word broken over the lines is shortened as written, with no blank put into it.
        QVERIFY2(fit.lines.last().endsWith(QStringLiteral(".com")) && !fit.lines.last().contains(QLatin1Char(' ')), qPrintable(fit.lines.join("|")));
        // The tone given to the constructor colours the title only; the subtitle keeps its own
        // colour.
        QCOMPARE(row.titleLabel()->textStyle().color, MacTheme::blue());
        QCOMPARE(row.subtitleLabel()->palette().color(QPalette::WindowText), MacTheme::slate());
    }

    // Escape and the back button both go back; Return submits only while the capsule takes
    // presses; the capsule dims only for input that may not be sent.
    void formFrame_data()
    {
        QTest::addColumn<bool>("canSubmit");
        QTest::addColumn<bool>("working");
        QTest::addColumn<bool>("submits");
        QTest::addColumn<int>("alpha");
        QTest::newRow("ready") << true << false << true << 255;
        // 0.45 * 255 = 114.75, so the dimmed capsule is expected at alpha 115.
        QTest::newRow("may not be sent") << false << false << false << qRound(0.45 * 255);
        // A running submission blocks further presses like forbidden input does, but the capsule
        // stays fully opaque.
        QTest::newRow("on its way") << true << true << false << 255;
    }
    void formFrame()
    {
        QFETCH(bool, canSubmit);
        QFETCH(bool, working);
        QFETCH(bool, submits);
        QFETCH(int, alpha);
        QWidget window;
        window.resize(400, 600);
        int backs = 0;
        int submitted = 0;
        auto* form = new UltraFormPage(m_themes.light, QStringLiteral("Invite someone"), std::nullopt, QStringLiteral("Send"),
                                       [&] { ++backs; }, [&] { ++submitted; }, &window);
        // The form is a bare child of the window with no layout to size it, so it is given the
        // window's size by hand.
        form->resize(window.size());
        auto* field = new UltraMacField(m_themes.light, QStringLiteral("E-mail"), QStringLiteral("name@example.com"), std::nullopt, true,
                                        QStringLiteral("ultra.inviteEmail"));
        form->addField(field);
        form->setCanSubmit(canSubmit);
        form->setWorking(working);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->input()->setFocus();

        // The key goes to the text field, not to the form, because that is where the focus is when
        // someone types; the form has to react to it from there.
        QTest::keyClick(field->input(), Qt::Key_Return);
        QCOMPARE(submitted, submits ? 1 : 0);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        // The callback only counts and leaves the form's state alone, so Return and the click both
        // arrive in the ready case, giving 2. In the other two cases the button is disabled and
        // the click has no effect.
        QCOMPARE(submitted, submits ? 2 : 0);
        QCOMPARE(form->submitButton()->isEnabled(), submits);

        QImage image = kitCanvas(form->submitButton()->size());
        // Passing only DrawChildren leaves out the window background, which would otherwise fill
        // the canvas and hide the capsule's own alpha.
        form->submitButton()->render(&image, {}, {}, QWidget::DrawChildren);
        QCOMPARE(kitPixel(image, {20, 20}).alpha(), alpha);

        QTest::keyClick(field->input(), Qt::Key_Escape);
        QCOMPARE(backs, 1);
        form->backButton()->click();
        // The counter runs on from the Escape press, so 2 means that each way back called the
        // callback exactly once.
        QCOMPARE(backs, 2);
    }

    // The failure text wraps, is shown as written (no markup), and goes with the next success.
    void formError()
    {
        UltraFormPage form(m_themes.dark, QStringLiteral("Your name"), QStringLiteral("Members see this name"), QStringLiteral("Save"),
                           {}, {});
        form.resize(400, 600);
        form.show();
        // isVisibleTo asks whether the label itself is hidden within the form, so the answer does
        // not depend on the window being on screen.
        QVERIFY(!form.errorLabel()->isVisibleTo(&form));
        form.setError(QStringLiteral("<b>Refused</b> by the service"));
        QVERIFY(form.errorLabel()->isVisibleTo(&form));
        QCOMPARE(form.errorLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(form.errorLabel()->text(), QStringLiteral("<b>Refused</b> by the service"));
        QVERIFY(form.errorLabel()->wordWrap());
        QCOMPARE(form.errorLabel()->objectName(), QStringLiteral("ultra.sheetError"));
        QCOMPARE(form.errorLabel()->palette().color(QPalette::WindowText), MacTheme::red());
        // Passing no value, rather than an empty text, is how a caller takes the failure away.
        form.setError(std::nullopt);
        QVERIFY(!form.errorLabel()->isVisibleTo(&form));
    }

    // The capsule is 40 points high and as wide as the fields above it, with or without a line
    // and a failure text around them.
    void formSubmitSpansTheFields_data()
    {
        QTest::addColumn<bool>("withLine");
        QTest::addColumn<bool>("withError");
        QTest::newRow("bare") << false << false;
        QTest::newRow("line") << true << false;
        QTest::newRow("line and failure") << true << true;
    }
    void formSubmitSpansTheFields()
    {
        QFETCH(bool, withLine);
        QFETCH(bool, withError);
        UltraFormPage form(m_themes.light, QStringLiteral("Open a port"),
                           withLine ? std::optional(QStringLiteral("Forward a port of the server to one of your devices")) : std::nullopt,
                           QStringLiteral("Open port"), {}, {});
        auto* field = new UltraMacField(m_themes.light, QStringLiteral("Port"), QStringLiteral("40000"), std::nullopt, true,
                                        QStringLiteral("ultra.port"));
        form.addField(field);
        if (withError)
            form.setError(QStringLiteral("The service refused this port: it is taken by another member of the server"));
        form.resize(400, 700);
        form.show();
        // Sizes and positions mean nothing until the layout has run, so the geometry is read only
        // after the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.submitButton()->height(), 40);
        QCOMPARE(form.submitButton()->width(), field->width());
        // x() counts from the parent's left edge, so this comparison holds only while the button
        // and the field share a parent or have parents that start at the same place.
        QCOMPARE(form.submitButton()->x(), field->x());
    }

    // In a still picture an empty field shows its prompt at 70 % of the secondary colour and a
    // filled one its text; the label names the field whether or not it is drawn.
    void fieldsInStillPictures()
    {
        UltraMacField field(m_themes.light, QStringLiteral("Your name"), QStringLiteral("ultraNotSet"), std::nullopt, false,
                            QStringLiteral("ultra.ownerNameField"));
        // The flag before the identifier decides whether the label is drawn: false leaves no label
        // line here, and true creates one for the second field. The accessible name is set in
        // either case.
        QVERIFY(!field.labelLine());
        QCOMPARE(field.input()->accessibleName(), QStringLiteral("Your name"));
        QCOMPARE(field.input()->objectName(), QStringLiteral("ultra.ownerNameField"));
        // The prompt was given as the key "ultraNotSet" and comes back as its text, so prompts
        // pass through the text table. One that is not a key, such as the e-mail address below,
        // comes out unchanged.
        QCOMPARE(field.input()->stillText(), QStringLiteral("Not set"));
        QColor prompt = MacTheme::gray();
        prompt.setAlphaF(0.7f);
        QCOMPARE(field.input()->stillColor(), prompt);
        field.setText(QStringLiteral("Olivia"));
        QCOMPARE(field.input()->stillText(), QStringLiteral("Olivia"));
        // Typed text switches to the full ink colour, which is how a picture tells an entry from a
        // prompt.
        QCOMPARE(field.input()->stillColor(), MacTheme::ink());

        UltraMacField labelled(m_themes.dark, QStringLiteral("E-mail"), QStringLiteral("name@example.com"), std::nullopt, true,
                               QStringLiteral("ultra.inviteEmail"));
        QVERIFY(labelled.labelLine());
        QCOMPARE(labelled.input()->stillText(), QStringLiteral("name@example.com"));
    }

    // Segments share the width; choosing one selects it; a selection outside the options
    // leaves every segment unselected.
    void segments()
    {
        UltraMacSegments picker(m_themes.light, {QStringLiteral("TCP"), QStringLiteral("UDP"), QStringLiteral("Both")});
        picker.resize(300, 28);
        picker.show();
        QSignalSpy chosen(&picker, &UltraMacSegments::chosen);
        // The spy is already listening here, yet only one signal is counted after the click, so
        // setting the index from code must not emit chosen.
        picker.setSelectedIndex(2);
        QTest::mouseClick(picker.segmented()->segment(0), Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(picker.selectedIndex(), 0);
        QVERIFY(picker.segmented()->segment(0)->isSelected());
        // Three segments in 300 points get about 100 each; 80 leaves room for padding and gaps.
        QVERIFY(picker.segmented()->segment(0)->width() > 80);
        // The index is past the last option and must not be clamped, since that would show a
        // choice nobody made.
        picker.setSelectedIndex(7);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!picker.segmented()->segment(i)->isSelected());
    }

    // While the capsule's submission runs a still picture shows its title, not the spinner.
    void stillCapsuleShowsItsTitle()
    {
        UltraFormPage form(m_themes.light, QStringLiteral("Open a port"), std::nullopt, QStringLiteral("Open port"), {}, {});
        form.resize(400, 600);
        form.setWorking(true);
        form.show();
        // findChild returns the first child widget it meets, so this relies on the spinner being
        // the capsule's first widget child.
        QWidget* spinner = form.submitButton()->findChild<QWidget*>();
        QVERIFY(spinner && spinner->isVisible());
        // The flag is set on the form and has to reach the spinner further down. Clearing it
        // brings the spinner back because the form is still working.
        ui::Environment::setSnapshotting(&form, true);
        QVERIFY(!spinner->isVisible());
        ui::Environment::setSnapshotting(&form, false);
        QVERIFY(spinner->isVisible());
    }

    // The accessible name only has to start with the title, so it may go on with more of the
    // card's text, while the title line must match it exactly.
    void pendingCard()
    {
        MacUltraPendingCard card(m_themes.dark);
        QCOMPARE(card.objectName(), QStringLiteral("ultra.pending"));
        QVERIFY(card.accessibleName().startsWith(QStringLiteral("Your server is being prepared")));
        QCOMPARE(card.titleLine()->text(), QStringLiteral("Your server is being prepared"));
        QVERIFY(card.spinner());
    }
};

QTEST_MAIN(TestUltraKit)
#include "tst_ultra_kit.moc"
