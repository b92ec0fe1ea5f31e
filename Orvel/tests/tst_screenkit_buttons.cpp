// The button kit: styles drawn from their state, sizes and hit shapes, clicks and keys,
// accessibility, eased states and their frame rate.
#include <support/KitThemes.h>

#include <ui/ActionButtonStyle.h>
#include <ui/BrandSwitch.h>
#include <ui/GlassCapsuleButton.h>
#include <ui/IconButtons.h>
#include <ui/ServerPillStyle.h>
#include <ui/Shapes.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace ui;

namespace {

// The colour a style paints at a point of its rect in a given state.
QColor painted(const ButtonStyle& style, const ButtonState& state, QPointF at, QString text = {})
{
    // The style sets the size for this text, and the rect starts at the origin, so the point asked
    // for is in the button's own coordinates.
    const QSizeF size = style.size({text, {}});
    QImage image = kitCanvas(size);
    {
        // The inner block ends the painter before the pixel is read from the image.
        QPainter painter(&image);
        drawButton(painter, style, QRectF(QPointF(), size), {text, {}}, state);
    }
    return kitPixel(image, at);
}

// Hover, press and on are amounts from 0 to 1, so a half-run ease can be drawn without running any
// animation. Left alone, the state is enabled and off.
ButtonState look(qreal hover, qreal press, bool enabled = true, qreal on = 0)
{
    ButtonState state;
    state.hover = hover;
    state.press = press;
    state.enabled = enabled;
    state.on = on;
    return state;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A shown window holding the widget, so hover, focus and shortcuts behave as on screen.
struct Window {
    QWidget window;
    // The layout makes the window the parent of both widgets, which then die with it. They must
    // therefore come from new, not from the stack.
    explicit Window(QWidget* content, QWidget* other = nullptr)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(content);
        if (other)
            layout->addWidget(other);
        window.show();
        window.activateWindow();
        // Focus and shortcuts work only in an active window, so this waits for that before a test
        // sends its first key.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

// Tests of looks, sizes and accessibility keep their widgets unshown on the stack. Those that need
// focus, keys or an ease seen under way hand heap widgets to a Window.
class TestScreenKitButtons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stylesDrawTheirState_data();
    void stylesDrawTheirState();
    void sizesAndHitShapes();
    void clicksAndKeys();
    void backAnswersCtrlBracketAnywhere();
    void accessibility();
    void switchFlipsAndSlides();
    void hoverEasesAtMostThirtyFramesASecond();
    void hiddenButtonTakesItsStateAtOnce();
    void themeChangeRestyles();

private:
    // Shared by the tests, so none of them may switch its scheme; themeChangeRestyles toggles a
    // theme of its own.
    KitThemes m_themes;
};

void TestScreenKitButtons::stylesDrawTheirState_data()
{
    // The rows convert each pointer to exactly this type, because a table accepts only values of
    // its column's type and a pointer to a derived style is another one.
    QTest::addColumn<std::shared_ptr<const ButtonStyle>>("style");
    QTest::addColumn<ButtonState>("state");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QColor>("expected");

    const auto primaryLight = std::make_shared<ActionButtonStyle>(ActionButtonStyle::primary(false, true));
    const auto primaryDark = std::make_shared<ActionButtonStyle>(ActionButtonStyle::primary(true, true));
    const auto keepsOpacity = std::make_shared<ActionButtonStyle>(ActionButtonStyle::primary(false, false));
    // Four distinct colours, none of which may show at (20, 20) at rest. Hovered or pressed, only
    // the blue may appear there, as a thin wash.
    const auto outlined = std::make_shared<ActionButtonStyle>(
        ActionButtonStyle(Qt::red, Qt::white, MacTheme::blue(), Qt::black, 200, 40, 14, true));
    const auto pill = std::make_shared<ServerPillStyle>(ServerPillStyle::secondary(false));
    const QPointF inside(20, 22); // on the capsule, clear of the title
    const QColor green = MacTheme::green();

    QTest::newRow("primary light") << std::shared_ptr<const ButtonStyle>(primaryLight) << look(0, 0) << inside << green;
    QTest::newRow("primary hovered brightens 0.03") << std::shared_ptr<const ButtonStyle>(primaryLight) << look(1, 0) << inside
                                                    << brightness(green, 0.03);
    // Press replaces the hover shade instead of adding to it: with both at 1 the result is -0.06,
    // not 0.03 - 0.06 = -0.03.
    QTest::newRow("primary pressed darkens 0.06") << std::shared_ptr<const ButtonStyle>(primaryLight) << look(1, 1) << inside
                                                  << brightness(green, -0.06);
    // Half a press gives half the shade: 0.5 * -0.06 = -0.03.
    QTest::newRow("primary half pressed blends") << std::shared_ptr<const ButtonStyle>(primaryLight) << look(0, 0.5) << inside
                                                 << brightness(green, -0.03);
    // Hover is 1 here too, but a disabled button ignores it: the expected colour is plain green at
    // half strength, not the brightened one.
    QTest::newRow("primary disabled fades to half") << std::shared_ptr<const ButtonStyle>(primaryLight) << look(1, 0, false)
                                                    << inside << withAlpha(green, 0.5);
    QTest::newRow("disabled without fading: opaque, no hover") << std::shared_ptr<const ButtonStyle>(keepsOpacity)
                                                               << look(1, 0, false) << inside << green;
    QTest::newRow("primary dark: green tint") << std::shared_ptr<const ButtonStyle>(primaryDark) << look(0, 0) << inside
                                              << withAlpha(green, 0.16);
    // The point is in the top row of pixels, halfway along the 272 wide capsule. There the 0.7
    // edge lies over the 0.16 tint, which shows through the remaining 0.3: 0.7 + 0.16 * 0.3 =
    // 0.748.
    QTest::newRow("primary dark: green edge") << std::shared_ptr<const ButtonStyle>(primaryDark) << look(0, 0)
                                              << QPointF(136, 0.5) << withAlpha(green, 0.7 + 0.16 * 0.3);
    QTest::newRow("outline: clear at rest, fill and edge unused") << std::shared_ptr<const ButtonStyle>(outlined) << look(0, 0)
                                                                  << QPointF(20, 20) << QColor(0, 0, 0, 0);
    QTest::newRow("outline hovered: 0.06 wash") << std::shared_ptr<const ButtonStyle>(outlined) << look(1, 0) << QPointF(20, 20)
                                                << withAlpha(MacTheme::blue(), 0.06);
    QTest::newRow("outline pressed: 0.12 wash") << std::shared_ptr<const ButtonStyle>(outlined) << look(0, 1) << QPointF(20, 20)
                                                << withAlpha(MacTheme::blue(), 0.12);
    // The pill darkens on hover where the primary button brightens; pressed, it goes to -0.06 and
    // not to the sum of -0.09.
    QTest::newRow("pill hovered darkens 0.03") << std::shared_ptr<const ButtonStyle>(pill) << look(1, 0) << inside
                                               << brightness(MacTheme::cloud(), -0.03);
    QTest::newRow("pill pressed darkens 0.06") << std::shared_ptr<const ButtonStyle>(pill) << look(1, 1) << inside
                                               << brightness(MacTheme::cloud(), -0.06);
    QTest::newRow("pill edge haze") << std::shared_ptr<const ButtonStyle>(pill) << look(0, 0) << QPointF(140, 0.5)
                                    << MacTheme::haze();
    auto switchLight = std::make_shared<BrandSwitchStyle>();
    auto switchDark = std::make_shared<BrandSwitchStyle>();
    // Set through the non-const pointer, before the rows share the style as const.
    switchDark->dark = true;
    // With the knob leading, x = 33 of 38 is bare track. The rows for a switch that is on look at
    // x = 5 instead, as the knob has then moved to the other end.
    QTest::newRow("switch off light: grey 0.84") << std::shared_ptr<const ButtonStyle>(switchLight) << look(0, 0) << QPointF(33, 11)
                                                 << QColor::fromRgbF(0.84f, 0.84f, 0.84f);
    QTest::newRow("switch off dark: indigo") << std::shared_ptr<const ButtonStyle>(switchDark) << look(0, 0) << QPointF(33, 11)
                                             << MacTheme::indigo();
    QTest::newRow("switch on: green track") << std::shared_ptr<const ButtonStyle>(switchDark) << look(0, 0, true, 1)
                                            << QPointF(5, 11) << green;
    // The knob's two sample points mirror each other across the 38 wide switch: 38 - 11 = 27.
    QTest::newRow("switch on: knob trailing") << std::shared_ptr<const ButtonStyle>(switchLight) << look(0, 0, true, 1)
                                              << QPointF(27, 10) << QColor(Qt::white);
    QTest::newRow("switch off: knob leading") << std::shared_ptr<const ButtonStyle>(switchLight) << look(0, 0) << QPointF(11, 10)
                                              << QColor(Qt::white);
    QTest::newRow("switch disabled: half") << std::shared_ptr<const ButtonStyle>(switchLight) << look(0, 0, false, 1)
                                           << QPointF(5, 11) << withAlpha(green, 0.5);
    auto capsuleLight = std::make_shared<GlassCapsuleStyle>();
    QTest::newRow("capsule: white surface") << std::shared_ptr<const ButtonStyle>(capsuleLight) << look(0, 0) << QPointF(8, 16)
                                            << QColor(Qt::white);
    // White under a 0.06 wash of a 0.15 grey comes to 0.94 + 0.06 * 0.15 = 0.949.
    QTest::newRow("capsule hovered: label colour 0.06") << std::shared_ptr<const ButtonStyle>(capsuleLight) << look(1, 0)
                                                        << QPointF(8, 16) << QColor::fromRgbF(0.949f, 0.949f, 0.949f);
    QTest::newRow("capsule disabled: no hover shade") << std::shared_ptr<const ButtonStyle>(capsuleLight) << look(1, 0, false)
                                                      << QPointF(8, 16) << QColor(Qt::white);
}

void TestScreenKitButtons::stylesDrawTheirState()
{
    QFETCH(std::shared_ptr<const ButtonStyle>, style);
    QFETCH(ButtonState, state);
    QFETCH(QPointF, at);
    // A tint of 0.16 has an alpha of about 41 out of 255, below 64, and gets the wide tolerance of
    // 10; a half-faded colour is at about 128 and has to match within 4.
    QFETCH(QColor, expected);
    const QColor got = painted(*style, state, at);
    // Faint pixels keep little colour precision once premultiplied.
    QVERIFY2(kitNear(got, expected, expected.alpha() < 64 ? 10 : 4), qPrintable(QStringLiteral("%1 vs %2").arg(got.name(QColor::HexArgb), expected.name(QColor::HexArgb))));
}

void TestScreenKitButtons::sizesAndHitShapes()
{
    MacTheme& theme = m_themes.light;
    StyledButton primary(theme);
    primary.setButtonStyle(ActionButtonStyle::primary(false, true));
    RoundCloseButton close(theme, QStringLiteral("closeHelp"), {});
    BrandSwitch toggle(theme, QStringLiteral("Ad blocker"));
    GlassCapsuleButton capsule(theme, QStringLiteral("Quit"), {});
    StyledButton pill(theme);
    pill.setButtonStyle(ServerPillStyle::secondary(true));
    QCOMPARE(primary.sizeHint(), QSize(272, 44));
    QCOMPARE(pill.sizeHint(), QSize(280, 44));
    QCOMPARE(close.sizeHint(), QSize(44, 44));
    QCOMPARE(toggle.sizeHint(), QSize(38, 22));
    QCOMPARE(capsule.sizeHint().height(), 32);
    // The width follows the label, so only a lower bound is checked: wider than tall.
    QVERIFY(capsule.sizeHint().width() > 32);

    // Capsules take presses on the capsule only; the round buttons on their whole frame.
    primary.resize(primary.sizeHint());
    close.resize(close.sizeHint());
    QSignalSpy clicked(&primary, &QAbstractButton::clicked);
    // With ends of radius 22 the nearest centre is (22, 22), about 28 away from (2, 2), so this
    // press lands in the frame's corner outside the capsule.
    QTest::mouseClick(&primary, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(clicked.count(), 0);
    // Beyond x = 22 the top edge is straight, so a point only 4 below it is already on the
    // capsule.
    QTest::mouseClick(&primary, Qt::LeftButton, {}, QPoint(25, 4));
    QCOMPARE(clicked.count(), 1);
    QSignalSpy closed(&close, &QAbstractButton::clicked);
    // The same corner point that the capsule refused must work here, although it lies outside a
    // circle drawn within the 44 by 44 frame.
    QTest::mouseClick(&close, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(closed.count(), 1);
}

void TestScreenKitButtons::clicksAndKeys()
{
    MacTheme& theme = m_themes.dark;
    int actions = 0;
    // The action holds a reference to the counter, so the counter is declared first and outlives
    // the button.
    auto* button = new GlassCapsuleButton(theme, QStringLiteral("Check"), [&] { ++actions; });
    auto* other = new GlassCapsuleButton(theme, QStringLiteral("Other"), {});
    Window window(button, other);

    // A click does not take the focus; Tab does, then Space and Return press it.
    other->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(actions, 1);
    QVERIFY(other->hasFocus());
    // Tab alone may give the focus. A policy that included clicks would have taken it from the
    // other button above.
    QCOMPARE(button->focusPolicy(), Qt::TabFocus);
    button->setFocus(Qt::TabFocusReason);
    QVERIFY(button->state().focused);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(actions, 2);
    QTest::keyClick(button, Qt::Key_Return);
    // Return and Enter are polled for, which allows their press to arrive after the key event;
    // Space has to act within it.
    QTRY_COMPARE(actions, 3);
    // The keypad's Enter is a different key code from Return and needs a check of its own.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(actions, 4);

    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    // Still 4: neither the click nor the key reached the action of the disabled button.
    QCOMPARE(actions, 4);
}

void TestScreenKitButtons::backAnswersCtrlBracketAnywhere()
{
    int backs = 0;
    auto* back = new RoundBackButton(m_themes.light, [&] { ++backs; });
    auto* field = new GlassCapsuleButton(m_themes.light, QStringLiteral("Elsewhere"), {});
    Window window(back, field);
    // The focus sits on the other button, so the key can reach the back button only as a shortcut
    // of the window.
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTRY_COMPARE(backs, 1);
    QTest::keyClick(field, Qt::Key_BracketLeft);
    // A press that must not happen cannot be polled for, so a late one gets 150 ms to show up
    // before the count is read.
    QTest::qWait(150);
    QCOMPARE(backs, 1);
}

void TestScreenKitButtons::accessibility()
{
    struct Expect {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    MacTheme& theme = m_themes.light;
    StyledButton action(theme);
    action.setButtonStyle(ActionButtonStyle::primary(false, true));
    action.setText(QStringLiteral("Sign in"));
    action.setUppercase(true);
    RoundCloseButton close(theme, QStringLiteral("closeHelp"), {});
    RoundBackButton back(theme, {});
    // Takes the same text key as the close button, and so must answer to the same name, "Close",
    // in the table.
    ToolbarIconButton menu(theme, QStringLiteral("hamburgerIcon"), {25, 21}, MacTheme::navy(), QStringLiteral("closeHelp"), {});
    GlassCapsuleButton capsule(theme, QStringLiteral("Quit"), {});
    BrandSwitch toggle(theme, QStringLiteral("Ad blocker"));
    const QList<Expect> table {
        {&action, QAccessible::Button, QStringLiteral("Sign in")}, // as written, not upper-cased
        {&close, QAccessible::Button, QStringLiteral("Close")},
        {&back, QAccessible::Button, QStringLiteral("Back")},
        {&menu, QAccessible::Button, QStringLiteral("Close")},
        {&capsule, QAccessible::Button, QStringLiteral("Quit")},
        {&toggle, QAccessible::CheckBox, QStringLiteral("Ad blocker")},
    };
    for (const Expect& expect : table) {
        // Qt keeps and frees the interface itself; the test must not delete it.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(expect.widget);
        QVERIFY(iface);
        QCOMPARE(iface->role(), expect.role);
        QCOMPARE(iface->text(QAccessible::Name), expect.name);
        QVERIFY(iface->state().focusable);
    }
    // The text that names the button to assistive technology is also its tooltip.
    QCOMPARE(close.toolTip(), QStringLiteral("Close"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&toggle);
    QVERIFY(iface->state().checkable);
    QVERIFY(!iface->state().checked);
    // Flips the switch without a window or a mouse; the interface fetched before the click must
    // report the new state.
    toggle.click();
    QVERIFY(iface->state().checked);
    // Assistive technology presses it through its action.
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!toggle.isChecked());
}

void TestScreenKitButtons::switchFlipsAndSlides()
{
    auto* toggle = new BrandSwitch(m_themes.light, QStringLiteral("Kill switch"));
    Window window(toggle);
    QSignalSpy toggled(toggle, &QAbstractButton::toggled);
    // A press on the track, away from the resting knob, flips the switch too.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(30, 11));
    QCOMPARE(toggled.count(), 1);
    // The checked value changes with the click itself; only the drawn amount in state().on takes
    // time to follow.
    QVERIFY(toggle->isChecked());
    // The knob slides over 0.15 s: part way at first, at the end once it has run.
    QVERIFY(toggle->state().on < 1);
    QTRY_COMPARE(toggle->state().on, 1.0);
    QCOMPARE(toggle->buttonStyle().checkMotion().durationMs, 150);
    QCOMPARE(toggle->buttonStyle().checkMotion().curve, Curve::easeOut());
    toggle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toggle, Qt::Key_Space);
    // Space turns it back off, which leaves it unchecked for the disabled click below: if that
    // click got through, it would be checked again.
    QVERIFY(!toggle->isChecked());
    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(30, 11));
    QVERIFY(!toggle->isChecked());
}

void TestScreenKitButtons::hoverEasesAtMostThirtyFramesASecond()
{
    // Counts the frames a button paints.
    class Counting : public StyledButton {
    public:
        using StyledButton::StyledButton;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent* event) override
        {
            // Counted before the base class draws, so that each paint event adds exactly one,
            // whatever the drawing does.
            ++paints;
            StyledButton::paintEvent(event);
        }
    };
    auto* button = new Counting(m_themes.light);
    button->setButtonStyle(ActionButtonStyle::primary(false, true));
    Window window(button);
    // Lets the paints caused by showing the window finish, so that the count reset below covers
    // the hover alone.
    QTest::qWait(50);
    button->paints = 0;
    QTest::mouseMove(button, QPoint(136, 22));
    // Read right after the move, when the ease cannot have run its course; a button that jumped to
    // the hovered look would fail here.
    QVERIFY(button->state().hover < 1);
    QTRY_COMPARE(button->state().hover, 1.0);
    // Leaves time for a last frame to be painted after the value has reached 1.
    QTest::qWait(60);
    // 0.15 s of easing at 30 frames a second: five or six frames, never one per animation step.
    QVERIFY2(button->paints >= 2 && button->paints <= 8, qPrintable(QString::number(button->paints)));
    QCOMPARE(button->buttonStyle().hoverMotion().durationMs, 150);
    QCOMPARE(button->buttonStyle().pressMotion().durationMs, 120);
    // Leaving the capsule, even within the frame, ends the hover.
    QTest::mouseMove(button, QPoint(1, 1));
    // At (1, 1) the pointer is still inside the widget, so Qt sends no leave event; the button has
    // to test the capsule's shape on each move.
    QTRY_COMPARE(button->state().hover, 0.0);
}

void TestScreenKitButtons::hiddenButtonTakesItsStateAtOnce()
{
    // Never shown, unlike the switch in switchFlipsAndSlides, so there is nobody to watch a slide
    // and the amount must be 1 straight after setChecked.
    BrandSwitch toggle(m_themes.dark, QStringLiteral("Hidden"));
    toggle.setChecked(true);
    QCOMPARE(toggle.state().on, 1.0);
}

void TestScreenKitButtons::themeChangeRestyles()
{
    // A themed look is asked for again in the new scheme, and the button repaints.
    MacTheme theme(std::make_unique<KitScheme>(design::OrvelColorScheme::dark));
    StyledButton button(theme);
    // The button keeps the function rather than one finished style, and calls it with the scheme's
    // darkness whenever it needs a new look.
    button.setStyleFor([](bool dark) { return std::make_shared<ActionButtonStyle>(ActionButtonStyle::primary(dark, true)); });
    // The cast holds because the function above returns nothing but ActionButtonStyle. The style
    // is fetched again after the switch, since the first reference belongs to the look that gets
    // replaced.
    QCOMPARE(static_cast<const ActionButtonStyle&>(button.buttonStyle()).label, MacTheme::jade());
    theme.manager().toggleScheme();
    // The scheme may change a little later than the call, so this waits for the theme; the button
    // is then expected to have followed already.
    QTRY_VERIFY(!theme.isDark());
    QVERIFY(!button.state().dark);
    QCOMPARE(static_cast<const ActionButtonStyle&>(button.buttonStyle()).label, MacTheme::snow());
}

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestScreenKitButtons)
#include "tst_screenkit_buttons.moc"
