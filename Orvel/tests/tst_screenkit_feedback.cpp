// Spinners, in-window sheets, window-modal sheets, alerts and the snapshot-aware fields.
#include <support/KitThemes.h>
#include <support/RecordingAlertPresenter.h>

#include <resources/L10n.h>
#include <ui/AlertPresenter.h>
#include <ui/Environment.h>
#include <ui/MacSearchField.h>
#include <ui/ModalSheet.h>
#include <ui/SetupSpinner.h>
#include <ui/SheetHost.h>
#include <ui/SnapshotScroll.h>
#include <ui/SnapshotTextField.h>
#include <ui/Spinner.h>

#include <DesktopSettings.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace ui;

namespace {

// Whether any pixel of the image is drawn within radius of the point.
bool inkNear(const QImage& image, QPointF at, qreal radius = 1.5)
{
    // The scan covers a square in half-point steps: with the default radius of 1.5 that is 7 by 7
    // probes, the corners about 2.1 points away. A pixel counts as ink above alpha 100 of 255, so
    // a faint antialiased fringe does not. This works on a transparent canvas; over an opaque
    // background every probe would hit.
    for (qreal dy = -radius; dy <= radius; dy += 0.5)
        for (qreal dx = -radius; dx <= radius; dx += 0.5)
            if (kitPixel(image, at + QPointF(dx, dy)).alpha() > 100)
                return true;
    return false;
}

// One frame is drawn straight onto a canvas with the time passed in, so the tests need neither a
// widget nor a clock and can ask for any moment.
QImage spinnerAt(const Spinner::Inputs& inputs, double t)
{
    QImage image = kitCanvas({40, 40}, 2);
    QPainter painter(&image);
    Spinner::draw(painter, QRectF(0, 0, 40, 40), inputs, t);
    return image;
}

// A page with two fields, for focus to leave and come back to.
struct Page : QWidget {
    // These initialisers run before the constructor body, so both fields exist when the layout
    // takes them. Creation order also puts first ahead of second in the tab order.
    QLineEdit* first = new QLineEdit(this);
    QLineEdit* second = new QLineEdit(this);
    Page()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(first);
        layout->addWidget(second);
    }
};

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row and reads its values with
// QFETCH.
class TestScreenKitFeedback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spinnerArcTurnsOncePerSecond();
    void spinnerStandsStillInPictures();
    void setupSpinnerDraws_data();
    void setupSpinnerDraws();
    void setupSpinnerHonoursReducedMotion();
    void sheetHostCoversAndGoesBack_data();
    void sheetHostCoversAndGoesBack();
    void sheetHostStacksAndUsesBackAction();
    void modalSheetClosesOnKeys();
    void dialogAlertRoles();
    void recordedAlerts();
    void searchFieldBindsAndDrawsStill();
    void textFieldDrawsStill_data();
    void textFieldDrawsStill();
    void snapshotScrollShowsTheOffset();
};

void TestScreenKitFeedback::spinnerArcTurnsOncePerSecond()
{
    const Spinner::Inputs inputs {Qt::black, 2, false};
    // Three quarters from the rightmost point clockwise (down first): the gap is the top-right
    // quarter. A quarter second later the gap has turned on to the bottom-right quarter.
    const QImage start = spinnerAt(inputs, 0);
    // The probes lie on the diagonals of a circle of radius 19 around (20, 20), the middle of a
    // 2-point line in a 40-point square. 19 times 0.707 is about 13.4, which gives 33.4 on one
    // side and 6.6 on the other.
    const QPointF topRight(33.4, 6.6), bottomRight(33.4, 33.4), bottomLeft(6.6, 33.4);
    QVERIFY(inkNear(start, bottomRight) && inkNear(start, bottomLeft) && !inkNear(start, topRight));
    const QImage quarter = spinnerAt(inputs, 0.25);
    QVERIFY(!inkNear(quarter, bottomRight) && inkNear(quarter, topRight));
    // 1.25 s is one whole turn after 0.25 s, so the two frames must match pixel for pixel.
    QCOMPARE(spinnerAt(inputs, 1.25), quarter);
    // The angle is in degrees: half a second at one turn a second is 180.
    QCOMPARE(Spinner::angle(0.5), 180.0);
}

void TestScreenKitFeedback::spinnerStandsStillInPictures()
{
    QWidget root;
    auto* spinner = new Spinner(Qt::white, 16, &root);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QVERIFY(spinner->isTurning());
    // The flag is set on the parent and has to reach the spinner inside it. The next check runs
    // without going back to the event loop, so the change must take effect at once.
    Environment::setSnapshotting(&root, true);
    QVERIFY(!spinner->isTurning());
    // The still arc is the time-zero arc, whatever the time.
    QCOMPARE(spinnerAt({Qt::white, 2, true}, 0.4), spinnerAt({Qt::white, 2, false}, 0));
    Environment::setSnapshotting(&root, false);
    QVERIFY(spinner->isTurning());
    // Hiding the window stops the turning too, without the snapshot flag, so an unseen spinner
    // does not keep animating.
    root.hide();
    QVERIFY(!spinner->isTurning());
}

void TestScreenKitFeedback::setupSpinnerDraws_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestScreenKitFeedback::setupSpinnerDraws()
{
    QFETCH(bool, dark);
    QImage image = kitCanvas({36, 36}, 2);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter painter(&image);
        SetupSpinner::draw(painter, QRectF(0, 0, 36, 36), {dark, false}, 0.37);
    }
    const QColor tint = SetupSpinner::tint(dark);
    QCOMPARE(tint, dark ? QColor(127, 216, 174) : QColor(83, 201, 144));
    // Disc at the edge; the arc starts at the rightmost point of the 22-point circle (x = 29)
    // and runs clockwise 30 %: down to below the centre, never above it.
    QVERIFY(kitNear(kitPixel(image, {18, 2}), SetupSpinner::disc(dark), 2));
    // The circle has radius 11 around (18, 18). This point is 2 points below the centre line and
    // about 10.8 from the centre, so it lies just inside the start of the arc.
    QVERIFY(kitNear(kitPixel(image, {28.6, 20}), tint, 12));
    QVERIFY(kitNear(kitPixel(image, {28.6, 16}), SetupSpinner::disc(dark), 80) == false
            || !kitNear(kitPixel(image, {28.6, 16}), tint, 12));
    // The rest of the ring is the faint track.
    const QColor track = kitPixel(image, {18, 7.2});
    QVERIFY(!kitNear(track, tint, 20));
    QVERIFY(!kitNear(track, SetupSpinner::disc(dark), 2));
}

void TestScreenKitFeedback::setupSpinnerHonoursReducedMotion()
{
    // The settings object is shared by the whole process, so the override outlasts this spinner
    // and has to be cleared at the end of the test.
    design::DesktopSettings::shared().setReduceMotionOverride(true);
    {
        SetupSpinner spinner(false);
        spinner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spinner));
        QVERIFY(!spinner.isTurning());
    }
    // An explicit false, not a cleared override, keeps this half independent of the machine's own
    // reduced-motion setting.
    design::DesktopSettings::shared().setReduceMotionOverride(false);
    SetupSpinner spinner(true);
    spinner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spinner));
    QVERIFY(spinner.isTurning());
    // An empty optional removes the override, so later tests do not inherit a forced value.
    design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
}

void TestScreenKitFeedback::sheetHostCoversAndGoesBack_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    // Qt reads Ctrl in a key sequence as the Command key on macOS, so the same text serves each
    // platform.
    QTest::newRow("Ctrl+[") << QKeySequence(QStringLiteral("Ctrl+["));
}

void TestScreenKitFeedback::sheetHostCoversAndGoesBack()
{
    QFETCH(QKeySequence, key);
    SheetHost host;
    auto* page = new Page;
    host.setPage(page);
    host.resize(300, 200);
    host.show();
    // Keyboard focus needs an active window, not merely an exposed one: until then
    // QApplication::focusWidget() does not report the field.
    QVERIFY(QTest::qWaitForWindowActive(&host));
    // The second field is chosen on purpose. If focus later fell back to the page's first field
    // instead of being restored, the check at the end would notice.
    page->second->setFocus();

    auto* sheet = new Page;
    // The guarded pointer turns null when the sheet is deleted, which is how the last check sees
    // that the host has disposed of it.
    QPointer<Page> watched = sheet;
    host.present(sheet);
    QCOMPARE(host.topSheet(), sheet);
    QCOMPARE(sheet->geometry(), host.rect());
    // The page takes nothing from here on and, once covered, leaves the accessibility tree.
    QVERIFY(!page->isEnabled());
    QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
    // The page is disabled at once but hidden a little later, so this check polls while the one on
    // isEnabled() does not.
    QTRY_VERIFY(!page->isVisible());
    QVERIFY(QAccessible::queryAccessibleInterface(page)->state().invisible);
    QTest::mouseClick(page->first, Qt::LeftButton);
    QVERIFY(!page->first->hasFocus());

    // The key goes to the field that has the focus inside the sheet, so it must get past that
    // field to reach the host. Depth, page state and focus are then checked without waiting; the
    // deletion of the sheet is polled for.
    QTest::keySequence(QApplication::focusWidget(), key);
    QCOMPARE(host.depth(), 0);
    QVERIFY(page->isVisible() && page->isEnabled());
    QCOMPARE(QApplication::focusWidget(), page->second);
    QTRY_VERIFY(!watched);
}

void TestScreenKitFeedback::sheetHostStacksAndUsesBackAction()
{
    SheetHost host;
    host.setPage(new Page);
    host.resize(300, 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    auto* first = new Page;
    host.present(first);
    int backs = 0;
    auto* second = new Page;
    // With a callback given, going back calls it instead of closing the sheet. The first sheet was
    // presented without one, so the two behaviours can be compared in one stack.
    host.present(second, [&] { ++backs; });
    // Depth counts the sheets and not the page: two sheets give 2, the bare page gives 0.
    QCOMPARE(host.depth(), 2);
    QVERIFY(!first->isEnabled());
    // The back action decides; the sheet stays until it is dismissed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(backs, 1);
    QCOMPARE(host.depth(), 2);
    // Dismissing takes off the top sheet alone, and the one below becomes enabled and visible
    // again straight away.
    host.dismiss();
    QCOMPARE(host.topSheet(), first);
    QVERIFY(first->isEnabled() && first->isVisible());
    // The first sheet has no back action, so this Escape closes it and the depth falls to 0.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(host.depth(), 0);
}

void TestScreenKitFeedback::modalSheetClosesOnKeys()
{
    // Each key gets its own window, sheet and counter, so a sheet left over from the first pass
    // cannot affect the second.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+["))}) {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int dismissed = 0;
        auto* field = new QLineEdit;
        // The sheet deletes itself some time after closing, so it is held in a QPointer; a plain
        // pointer would dangle by the last check.
        QPointer<ModalSheet> sheet = ModalSheet::present(&window, field, QStringLiteral("Change e-mail"), [&] { ++dismissed; });
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->accessibleName(), QStringLiteral("Change e-mail"));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        field->setFocus();
        // The key is typed into the inner field, as a user would, so the sheet has to catch it
        // from there. The callback must have run exactly once by the time the call returns.
        QTest::keySequence(field, key);
        QCOMPARE(dismissed, 1);
        QTRY_VERIFY(!sheet);
    }
}

void TestScreenKitFeedback::dialogAlertRoles()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each handler adds its own word, so the list shows which ones ran, in what order and how
    // often.
    QStringList ran;
    DialogAlertPresenter presenter;
    presenter.present(&window, {QStringLiteral("Sign out?"), QStringLiteral("<b>Your</b> TVs stay signed in."),
                                {{QStringLiteral("Sign out"), AlertButton::Role::destructive, [&] { ran << QStringLiteral("out"); }},
                                 {QStringLiteral("Cancel"), AlertButton::Role::cancel, [&] { ran << QStringLiteral("cancel"); }},
                                 {QStringLiteral("Later"), AlertButton::Role::defaultAction, {}}}});
    // present() has already returned here, so the box is open without blocking the caller, and it
    // is found as a child of the window.
    auto* box = window.findChild<QMessageBox*>();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->textFormat(), Qt::PlainText); // service text is never markup
    QCOMPARE(box->informativeText(), QStringLiteral("<b>Your</b> TVs stay signed in."));
    // Buttons are looked up by their visible title. An unknown title gives null, for which
    // QMessageBox reports an invalid role.
    const auto button = [&](const QString& title) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == title)
                return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    QCOMPARE(box->buttonRole(button(QStringLiteral("Sign out"))), QMessageBox::DestructiveRole);
    QCOMPARE(box->buttonRole(button(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
    QCOMPARE(box->defaultButton(), button(QStringLiteral("Later")));
    QCOMPARE(box->escapeButton(), button(QStringLiteral("Cancel")));
    // Escape must act as the cancel button: its handler runs and the destructive one does not.
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(ran, QStringList {QStringLiteral("cancel")});
    // The old box must be gone before the next alert, or findChild() below could return it instead
    // of the new one.
    QTRY_VERIFY(!window.findChild<QMessageBox*>());

    // Without buttons: a lone default OK.
    presenter.present(&window, {QStringLiteral("Done"), {}, {}});
    box = window.findChild<QMessageBox*>();
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("OK"));
    box->defaultButton()->click();
}

void TestScreenKitFeedback::recordedAlerts()
{
    RecordingAlertPresenter presenter;
    QWidget window;
    int removed = 0;
    // Nothing appears on screen with this presenter: the alert is kept for inspection and tap()
    // stands for the user's click, running the handler of the button with that title.
    presenter.present(&window, {QStringLiteral("Remove?"), {}, {{QStringLiteral("Remove"), AlertButton::Role::destructive, [&] { ++removed; }},
                                                              {QStringLiteral("Cancel"), AlertButton::Role::cancel, {}}}});
    QCOMPARE(presenter.shown().size(), 1);
    QCOMPARE(presenter.last().title, QStringLiteral("Remove?"));
    QCOMPARE(presenter.role(QStringLiteral("Remove")), AlertButton::Role::destructive);
    QVERIFY(presenter.tap(QStringLiteral("Remove")));
    QCOMPARE(removed, 1);
    QVERIFY(!presenter.tap(QStringLiteral("Remove"))); // answered: gone
}

void TestScreenKitFeedback::searchFieldBindsAndDrawsStill()
{
    QWidget root;
    auto* field = new MacSearchField(15, MacTheme::frost(), true, QFont::Medium, &root);
    field->resize(200, 24);
    QVERIFY(!field->isClearButtonEnabled());
    QVERIFY(!field->hasFrame());
    // The spy counts one textChanged per typed character: V, i and e make 3.
    QSignalSpy edited(field, &QLineEdit::textChanged);
    QTest::keyClicks(field, QStringLiteral("Vie"));
    QCOMPARE(edited.count(), 3); // every change reaches the binding
    field->setCursorPosition(1);
    // QLineEdit::setText() moves the cursor to the end, so writing back an equal text would throw
    // the user's cursor out of place after every keystroke. Staying at 1 shows that the equal text
    // was skipped.
    field->setBoundText(QStringLiteral("Vie")); // equal: left alone, the cursor stays
    QCOMPARE(field->cursorPosition(), 1);
    field->setBoundText(QStringLiteral("Vienna"));
    QCOMPARE(field->text(), QStringLiteral("Vienna"));

    Environment::setSnapshotting(&root, true);
    Environment::setSearchFocusedForShot(&root, true);
    QImage image = kitCanvas(field->size());
    field->render(&image);
    // The caret is expected one point after the text, rounded to a whole column: left margin plus
    // the width of "Vienna" plus 1. The probe at y = 12 is half way down the 24-point field.
    const qreal caretX = std::round(field->textMargins().left() + QFontMetricsF(field->font()).horizontalAdvance(field->text()) + 1);
    QCOMPARE(kitPixel(image, {caretX, 12}), field->palette().color(QPalette::Highlight));
    Environment::setSearchFocusedForShot(&root, false);
    // The canvas is reused, so the caret from the first rendering has to be wiped or it could
    // still be found.
    image.fill(Qt::transparent);
    field->render(&image);
    QVERIFY(kitPixel(image, {caretX, 12}) != field->palette().color(QPalette::Highlight));
}

void TestScreenKitFeedback::textFieldDrawsStill_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("placeholderColour");
    QTest::addColumn<QString>("still");
    QTest::newRow("text shown") << "ann@example.com" << false << false << "ann@example.com";
    // One bullet per character: "abc" becomes three, so the still picture shows the length but not
    // the text.
    QTest::newRow("secure: one bullet each") << "abc" << true << false << QString(3, QChar(0x2022));
    QTest::newRow("empty: placeholder") << "" << true << false << L10n(QStringLiteral("loginPasswordPlaceholder"));
    QTest::newRow("empty: placeholder in its colour") << "" << false << true << L10n(QStringLiteral("loginPasswordPlaceholder"));
}

void TestScreenKitFeedback::textFieldDrawsStill()
{
    QFETCH(QString, text);
    QFETCH(bool, secure);
    QFETCH(bool, placeholderColour);
    QFETCH(QString, still);
    // No colour leaves the choice to the field, which then uses the half-transparent one checked
    // below.
    const std::optional<QColor> colour = placeholderColour ? std::optional<QColor>(MacTheme::ash()) : std::nullopt;
    // The first argument is a localisation key, not finished text: the rows for empty fields
    // expect its translation.
    SnapshotTextField field(QStringLiteral("loginPasswordPlaceholder"), secure, QFont(), colour, MacFieldKind::password);
    field.setText(text);
    QCOMPARE(field.accessibleName(), field.placeholderText());
    QVERIFY(field.inputMethodHints() & Qt::ImhSensitiveData);
    QCOMPARE(field.stillText(), still);
    if (text.isEmpty()) {
        if (placeholderColour)
            QCOMPARE(field.stillColor(), MacTheme::ash());
        else
            QVERIFY(std::abs(field.stillColor().alphaF() - 0.5) < 0.01); // the secondary text colour
    }
    // Masking with the flag compares this hint alone, whatever others the e-mail kind sets. The
    // check does not depend on the row.
    QCOMPARE(inputHints(MacFieldKind::email) & Qt::ImhEmailCharactersOnly, Qt::ImhEmailCharactersOnly);
}

void TestScreenKitFeedback::snapshotScrollShowsTheOffset()
{
    QWidget root;
    auto* content = new QWidget;
    // 600 points of content in a 200-point view leave a scroll range of 0 to 400, so the bar is
    // needed and the offset of 120 used below can be reached.
    content->setMinimumHeight(600);
    auto* scroll = new SnapshotScroll(content, &root);
    scroll->resize(200, 200);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // Every scroll view has the same slim bar: no arrow buttons, no wide trough.
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QCOMPARE(scroll->verticalScrollBar()->width(), 10);
    QCOMPARE(scroll->viewport()->width(), 200 - 10);
    // The offset is set before the snapshot flag is turned on, and both results are read without
    // running the event loop, so the view must hide its bar and scroll at once.
    Environment::setSnapshotScrollOffset(&root, 120);
    Environment::setSnapshotting(&root, true);
    QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(scroll->verticalScrollBar()->value(), 120);
    // The content's point 120 down must land on the top edge of the viewport, which proves that
    // the content moved and not just the bar's value.
    QCOMPARE(content->mapTo(scroll->viewport(), QPoint(0, 120)), QPoint(0, 0));
}

// The macro supplies main() with an application object. The moc file is included below because the
// Q_OBJECT class is declared in this source file rather than in a header.
QTEST_MAIN(TestScreenKitFeedback)
#include "tst_screenkit_feedback.moc"
