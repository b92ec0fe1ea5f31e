// Text helpers (plain text, fitting), key bindings and accessibility.
#include <ui/Accessibility.h>
#include <ui/Keys.h>
#include <ui/Text.h>

#include "support/ShownToolTip.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

using namespace ui;

namespace {

// The fixed pixel size of 20 makes font sizes and widths comparable between tests. A line limit of
// 0 is used below for text without a limit, and the default scale of 1.0 forbids shrinking, so
// text that is too wide must wrap or be elided.
TextStyle style(int lineLimit, qreal minimumScale = 1.0)
{
    TextStyle s;
    s.font.setPixelSize(20);
    s.lineLimit = lineLimit;
    s.minimumScaleFactor = minimumScale;
    return s;
}

// Several checks lean on the shape of this text: it begins with "Personal", ends with "Germany"
// and has single blanks between its words, so lines broken at a blank can be joined with one blank
// to give it back.
const QString kLong = QStringLiteral("Personal server in Frankfurt am Main, Germany");

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Widths are measured with QFontMetricsF at run time and the limits are set
// as fractions of them, so the checks do not depend on which font the machine has.
class TestUiText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serverTextIsShownAsWritten();
    void toolTipsShowTextAsWritten_data();
    void toolTipsShowTextAsWritten();
    void fitsWithoutChange();
    void shrinksBeforeEliding();
    void elidesAtTheMinimumScale_data();
    void elidesAtTheMinimumScale();
    void wrapsIntoTheLineLimit();
    void upperCaseAndTracking();
    void labelSizesToItsText();
    void keyBindingsStayInTheirScope();
    void accessibilityAndIdentifiers();
};

void TestUiText::serverTextIsShownAsWritten()
{
    const QString markup = QStringLiteral("<b>Breach</b> <a href=\"https://evil.test\">open</a> &amp;");
    // plainLabel hands over a bare pointer and the label has no parent here, so the unique_ptr
    // owns it.
    std::unique_ptr<QLabel> label(plainLabel(markup));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), markup);
    QVERIFY(!label->openExternalLinks());
    // Laid out as the literal characters, tags and all.
    QVERIFY(label->sizeHint().width() >= int(QFontMetricsF(label->font()).horizontalAdvance(markup)) - 2);
    // The second text is markup too: a label that went back to Qt's automatic format would detect
    // the tags and drop them from the display.
    setPlainText(label.get(), QStringLiteral("<i>x</i>"));
    QCOMPARE(label->textFormat(), Qt::PlainText);

    FitLabel fit(markup, style(1, 0.5));
    // With no line limit and a width of 10000 nothing forces a break, so one line equal to the
    // input shows that fit keeps tags and entities as characters.
    QCOMPARE(FitLabel::fit(markup, style(0), 10000).lines, QStringList{markup});
}

void TestUiText::toolTipsShowTextAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a warning in markup") << QStringLiteral("<b style=\"color:red\">Your connection is exposed</b>");
    QTest::newRow("an image") << QStringLiteral("<img src=\"/tmp/orvel-fifo\">");
    QTest::newRow("an entity") << QStringLiteral("AS&amp;T &lt;b&gt;");
    QTest::newRow("plain") << QStringLiteral("203.0.113.7");
    // Rich text collapses a double blank and a line break into single blanks, so this row catches
    // a tool tip that is escaped but not laid out as written.
    QTest::newRow("spaces and a line break") << QStringLiteral("two  spaces\nnext line");
}

void TestUiText::toolTipsShowTextAsWritten()
{
    QFETCH(QString, text);
    QWidget widget;
    setPlainToolTip(&widget, text);
    // The text is read back with shownToolTip instead of the toolTip property, which leaves
    // setPlainToolTip free to store it in another form.
    QCOMPARE(shownToolTip(widget), text);
    setPlainToolTip(&widget, QString());
    // Here the raw property counts: Qt shows no tip for an empty string, but any wrapping left
    // around an empty text would still pop up.
    QVERIFY(widget.toolTip().isEmpty());
}

void TestUiText::fitsWithoutChange()
{
    // The style would allow shrinking to 0.5, so a scale of 1.0 proves that fit leaves text alone
    // when it has room.
    const FitLabel::Fit f = FitLabel::fit(QStringLiteral("Connected"), style(1, 0.5), 500);
    QCOMPARE(f.scale, 1.0);
    QVERIFY(!f.elided);
    QCOMPARE(f.lines, QStringList{QStringLiteral("Connected")});
    QCOMPARE(f.font.pixelSize(), 20);
}

void TestUiText::shrinksBeforeEliding()
{
    const qreal full = QFontMetricsF(style(1).font).horizontalAdvance(kLong);
    // The text needs to shrink to about 0.8 of its size, which lies between the minimum 0.5 and
    // 1.0, so scaling alone must be enough and no character may be lost.
    const FitLabel::Fit f = FitLabel::fit(kLong, style(1, 0.5), full * 0.8);
    QVERIFY(f.scale < 1.0);
    QVERIFY(f.scale >= 0.5);
    QVERIFY(!f.elided);
    QCOMPARE(f.lines, QStringList{kLong});
    QVERIFY(QFontMetricsF(f.font).horizontalAdvance(kLong) <= full * 0.8 + 0.5);
}

void TestUiText::elidesAtTheMinimumScale_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("tail") << int(Qt::ElideRight);
    QTest::newRow("middle") << int(Qt::ElideMiddle);
}

void TestUiText::elidesAtTheMinimumScale()
{
    QFETCH(int, mode);
    TextStyle s = style(1, 0.8);
    s.elide = Qt::TextElideMode(mode);
    // At the minimum scale the text still takes 0.8 of its full width while only 0.4 is offered,
    // so shrinking cannot suffice and about half of the text has to go.
    const qreal width = QFontMetricsF(s.font).horizontalAdvance(kLong) * 0.4;
    const FitLabel::Fit f = FitLabel::fit(kLong, s, width);
    QVERIFY(f.elided);
    QVERIFY(std::abs(f.scale - 0.8) < 1e-6);
    QCOMPARE(f.lines.size(), 1);
    QVERIFY(f.lines.first().contains(QChar(0x2026)));
    // Cutting the tail keeps the beginning and cutting the middle keeps the end, so each mode is
    // checked on the side that the other would not guarantee.
    if (mode == Qt::ElideRight)
        QVERIFY(f.lines.first().startsWith(QStringLiteral("Personal")));
    else
        QVERIFY(f.lines.first().endsWith(QStringLiteral("Germany")));
    QVERIFY(QFontMetricsF(f.font).horizontalAdvance(f.lines.first()) <= width + 0.5);
}

void TestUiText::wrapsIntoTheLineLimit()
{
    // Two lines of 0.6 hold 1.2 times the text, which leaves 0.2 for the space lost when a line
    // breaks at a word.
    const qreal width = QFontMetricsF(style(2).font).horizontalAdvance(kLong) * 0.6;
    const FitLabel::Fit two = FitLabel::fit(kLong, style(2), width);
    QCOMPARE(two.lines.size(), 2);
    QVERIFY(!two.elided);
    QCOMPARE(two.lines.join(QLatin1Char(' ')), kLong);
    // A narrower width needs a third line: the second line takes the ellipsis.
    const FitLabel::Fit cut = FitLabel::fit(kLong, style(2), width * 0.55);
    // The width is now 0.6 * 0.55 = 0.33 of the text, so two lines hold only 0.66 of it and the
    // rest is cut.
    QCOMPARE(cut.lines.size(), 2);
    QVERIFY(cut.elided);
    QVERIFY(cut.lines.last().endsWith(QChar(0x2026)));
    // Without a limit every line is kept.
    QVERIFY(FitLabel::fit(kLong, style(0), width * 0.55).lines.size() >= 3);
}

void TestUiText::upperCaseAndTracking()
{
    TextStyle s = style(1);
    s.uppercase = true;
    // The capitals must be in the returned lines themselves; a font that merely draws capitals
    // would leave "connect" in the list.
    QCOMPARE(FitLabel::fit(QStringLiteral("connect"), s, 1000).lines, QStringList{QStringLiteral("CONNECT")});
    TextStyle spaced = s;
    spaced.tracking = 3;
    const FitLabel::Fit plain = FitLabel::fit(QStringLiteral("connect"), s, 1000);
    const FitLabel::Fit wide = FitLabel::fit(QStringLiteral("connect"), spaced, 1000);
    // Seven letters have six gaps, so a tracking of 3 adds at least 18 pixels, less 1 for
    // rounding. The width is measured with the returned font, so the tracking has to be set on
    // that font.
    QVERIFY(QFontMetricsF(wide.font).horizontalAdvance(QStringLiteral("CONNECT"))
            >= QFontMetricsF(plain.font).horizontalAdvance(QStringLiteral("CONNECT")) + 6 * 3 - 1);
}

void TestUiText::labelSizesToItsText()
{
    FitLabel label(kLong, style(2));
    QVERIFY(label.hasHeightForWidth());
    const qreal lineHeight = FitLabel::fit(kLong, style(2), 5000).lineHeight;
    QCOMPARE(label.heightForWidth(5000), int(std::ceil(lineHeight)));
    // At 0.6 of the preferred width the text needs its second line. The height is rounded up after
    // doubling, since rounding each line first could give one pixel more.
    QCOMPARE(label.heightForWidth(int(label.sizeHint().width() * 0.6)), int(std::ceil(lineHeight * 2)));
    label.resize(label.sizeHint());
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image);
    bool inked = false;
    // The image starts fully transparent, so the first pixel with any alpha in the middle row must
    // come from the render call.
    for (int x = 0; x < image.width() && !inked; ++x)
        inked = qAlpha(image.pixel(x, image.height() / 2)) > 0;
    QVERIFY(inked);
}

void TestUiText::keyBindingsStayInTheirScope()
{
    QWidget window;
    auto* scope = new QWidget(&window);
    auto* field = new QLineEdit(scope);
    auto* outside = new QLineEdit(&window);
    // Without a layout both children start at the top left corner; the move keeps this field from
    // lying over the other one.
    outside->move(0, 40);
    int pressed = 0;
    bindKey(scope, QKeySequence(QStringLiteral("Ctrl+K")), [&pressed] { ++pressed; });
    window.show();
    // Qt delivers focus and shortcuts only within the active window, so the key presses must wait
    // for it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(pressed, 1);
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_K, Qt::ControlModifier);
    // This field is a sibling of the scope and not inside it, so the count stays at 1 although the
    // window is the same.
    QCOMPARE(pressed, 1);
    // A window-wide binding answers from anywhere in the window.
    int escapes = 0;
    bindKey(scope, QKeySequence(Qt::Key_Escape), [&escapes] { ++escapes; }, Qt::WindowShortcut);
    QTest::keyClick(outside, Qt::Key_Escape);
    QCOMPARE(escapes, 1);
}

void TestUiText::accessibilityAndIdentifiers()
{
    QWidget root;
    auto* row = new QWidget(&root);
    accessibility(row, {QStringLiteral("Frankfurt"), QStringLiteral("Connects to this server"),
                        QStringLiteral("tray.personal.frankfurt")});
    QCOMPARE(row->accessibleName(), QStringLiteral("Frankfurt"));
    QCOMPARE(row->accessibleDescription(), QStringLiteral("Connects to this server"));
    // The third value is the identifier that findByIdentifier searches for below the given root;
    // the last check of this test shows that it is kept as the object name.
    QCOMPARE(findByIdentifier(&root, QStringLiteral("tray.personal.frankfurt")), row);
    QCOMPARE(findByIdentifier(&root, QStringLiteral("tray.personal.paris")), nullptr);
    // Empty fields leave what was set.
    accessibility(row, {QString(), QString(), QStringLiteral("tray.personal.main")});
    QCOMPARE(row->accessibleName(), QStringLiteral("Frankfurt"));
    QCOMPARE(row->objectName(), QStringLiteral("tray.personal.main"));
}

// QTEST_MAIN supplies main() with an application object. The moc output is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestUiText)
#include "tst_ui_text.moc"
