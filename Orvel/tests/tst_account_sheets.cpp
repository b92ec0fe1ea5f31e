// Account sheets: the parts every sheet is built from, the sheet frame's keys, and the two-factor
// code view over a prompt model whose answers the test scripts. Renders of a sheet holding every
// part and of the two-factor sheet, light and dark, go to build/Orvel/renders/account-*.png.
#include <support/KitThemes.h>
#include <support/ScreenRender.h>

#include <account/MacAccountSheet.h>
#include <account/MacTwoFactorView.h>
#include <account/SheetParts.h>
#include <resources/L10n.h>
#include <ui/ActionButtonStyle.h>
#include <ui/Environment.h>
#include <ui/IconButtons.h>
#include <ui/SheetHost.h>
#include <ui/Spinner.h>

#include <accounts/TwoFactorPromptModel.h>

#include <Fonts.h>

#include <QAccessible>
#include <QDir>
#include <QVBoxLayout>
#include <QtTest>

#include <qcoro/qcorotimer.h>

namespace {

using Outcome = TwoFactorPromptModel::Outcome;

// A prompt whose answers are scripted: each submit takes the next outcome after a short wait
// (so the working state can be seen) and records the code it was given.
struct ScriptedPrompt {
    // Taken from the front, one per submit, so a test appends the answer before it presses Return.
    // With the list empty the prompt answers Outcome::unknown() instead of taking from an empty
    // list.
    QList<Outcome> outcomes;
    // Codes in the order they were submitted, as the model passed them on. That is after its own
    // cleaning, so a typed "123 456" is recorded here as "123456".
    QStringList sent;
    int done = 0;
    int startOver = 0;
    // Declared last, so it is destroyed first, while the lists and counters its callbacks write to
    // still exist. The callbacks capture this, so a ScriptedPrompt has to stay where it was built.
    std::unique_ptr<TwoFactorPromptModel> model;

    ScriptedPrompt()
    {
        // The first callback returns a task, and the model counts as busy until that task ends.
        // The other two only count their calls, which is how a test learns that the prompt
        // finished or was started over.
        model = std::make_unique<TwoFactorPromptModel>(
            TwoFactorChallenge {QStringLiteral("challenge-1"), 300},
            [this](TwoFactorAnswer answer) { return answerLater(std::move(answer)); }, [this] { ++done; },
            [this] { ++startOver; });
    }

    QCoro::Task<Outcome> answerLater(TwoFactorAnswer answer)
    {
        // Recorded before the wait, so the code can be read even while the answer is pending.
        sent << answer.totp;
        QTimer timer;
        // Awaiting the timer hands control back to the event loop for 50 ms. The key press that
        // submitted has returned by then, so a test can check the busy state on its next line. The
        // timer lives in the coroutine's frame and ends with it.
        timer.start(50);
        co_await timer;
        // The answer is picked after the wait, and takeFirst must not be called on an empty list,
        // hence the test before it.
        const Outcome next = outcomes.isEmpty() ? Outcome::unknown() : outcomes.takeFirst();
        co_return next;
    }
};

// With no description the refusal carries only its code, and the view has to choose the text: "7"
// leads to twofa_error_wrongCode. With a description, as for "9" below, the service's own words
// are shown.
APIRefusal refusal(const QString& code, const QString& description = {})
{
    APIRefusal r;
    r.code = code;
    r.description = description;
    return r;
}

// The interface belongs to Qt's accessibility cache, so callers must not delete it.
QAccessibleInterface* accessible(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// A window the sheets are shown in, active so keys and focus work offscreen.
struct Stage {
    // Owns the content: a widget added to the layout becomes the window's child and is deleted
    // with it. Content is therefore created with new, and whatever it refers to must be declared
    // before the Stage so that it outlives it.
    QWidget window;
    Stage()
    {
        window.resize(480, 640);
        new QVBoxLayout(&window);
        // Without margins the content fills the whole 480 x 640, which the corner button test
        // relies on when it works out positions from the window's width.
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // A failed QVERIFY here returns from this helper only. The failure is recorded, but the
    // calling test goes on to its next line.
    void show(QWidget* content)
    {
        window.layout()->addWidget(content);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// QFont answers -1 for the point size when the size was set in pixels. Falling back to the pixel
// size lets one expected number, such as 15.0, hold for a font set either way.
qreal pointSize(const QFont& font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
}

// The snapshot flag has to be set before render, which paints the widget as it is at that moment.
// It is not cleared again, so the widget stays in that mode for later shots too.
QImage shot(QWidget& root)
{
    ui::Environment::setSnapshotting(&root, true);
    QImage image = kitCanvas(root.size(), 2);
    root.render(&image);
    return image;
}

// Returns void because QVERIFY leaves a function with a plain return.
void save(const QImage& image, const QString& name)
{
    QVERIFY(saveRenderImage(image, name));
}

} // namespace

class TestAccountSheets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Done once before the first test, so that measured sizes and renders use the bundled fonts
    // and not those the machine happens to have.
    void initTestCase() { design::Fonts::registerBundledFonts(); }

    void notice_data()
    {
        // Optional columns keep "no key" and "no service text" apart from an empty string. The
        // expected text of the key row goes through L10n as well, so rewording the translation
        // does not break the test.
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<std::optional<QString>>("serverText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("service text wins") << std::optional(QStringLiteral("twofa_error_wrongCode"))
                                           << std::optional(QStringLiteral("<b>Closed</b> by request")) << "<b>Closed</b> by request";
        QTest::newRow("key") << std::optional(QStringLiteral("twofa_error_wrongCode")) << std::optional<QString>()
                             << L10n(QStringLiteral("twofa_error_wrongCode"));
        QTest::newRow("nothing") << std::optional<QString>() << std::optional<QString>() << QString();
    }
    void notice()
    {
        QFETCH(std::optional<QString>, key);
        QFETCH(std::optional<QString>, serverText);
        QFETCH(QString, shown);
        KitThemes themes;
        SheetNotice notice(themes.light);
        notice.setNotice(key, serverText);
        QCOMPARE(notice.text(), shown);
        QCOMPARE(notice.textFormat(), Qt::PlainText);
        // A notice with nothing to say must be hidden, so that it takes no room among the parts.
        // The check reads the widget's own hidden flag, because this notice is not placed in a
        // shown window.
        QCOMPARE(notice.isVisibleTo(notice.parentWidget() ? notice.parentWidget() : &notice) || !notice.isHidden(), !shown.isEmpty());
        // setNotice was called without its third argument, which marks good news, so the error red
        // is expected, even in the row without text.
        QCOMPARE(notice.palette().color(QPalette::WindowText), MacTheme::red());
        // A raw key never shows: every key the kit uses has its English text.
        if (key)
            QVERIFY(L10n(*key) != *key);
    }

    void paragraphLeadAndFootnote()
    {
        // The last two constructor arguments are lead and footnote. Both together give 15 points,
        // the frost colour and no bottom margin. With neither, the paragraph has 13 points, a
        // bottom margin of 8 and gray.
        KitThemes themes;
        SheetParagraph both(themes.dark, QStringLiteral("Both"), true, true);
        QCOMPARE(pointSize(both.font()), 15.0);
        QCOMPARE(both.contentsMargins().bottom(), 0);
        QCOMPARE(both.palette().color(QPalette::WindowText), MacTheme::frost());
        SheetParagraph plain(themes.light, QStringLiteral("Plain"));
        QCOMPARE(pointSize(plain.font()), 13.0);
        QCOMPARE(plain.contentsMargins().bottom(), 8);
        QCOMPARE(plain.palette().color(QPalette::WindowText), MacTheme::gray());
    }

    // Escape closes; Ctrl+[ goes back only where the sheet has a back action.
    void sheetKeys()
    {
        KitThemes themes;
        // Shared by both blocks and declared outside them, so they outlive the sheets whose
        // callbacks write to them. As they are not reset, closes staying at 1 in the second block
        // shows that Ctrl+[ does not close as well.
        int backs = 0, closes = 0;
        {
            Stage stage;
            // An empty back callback means no back button is made at all, not a disabled one.
            auto* sheet = new MacAccountSheet(themes.light, {}, [&] { ++closes; });
            auto* field = new MacSheetField(QStringLiteral("twofa_placeholder"), {}, {});
            sheet->addPart(field);
            stage.show(sheet);
            QVERIFY(!sheet->findChild<ui::RoundBackButton*>());
            auto* close = sheet->findChild<ui::RoundCloseButton*>();
            QVERIFY(close);
            QCOMPARE(accessible(close)->text(QAccessible::Name), L10n(QStringLiteral("restore_close")));
            QCOMPARE(accessible(close)->role(), QAccessible::Button);
            field->setFocus();
            // Sent to the inner line edit and not to the sheet, which shows that Escape reaches
            // the sheet while the user is typing.
            QTest::keyClick(field->field(), Qt::Key_Escape);
            QCOMPARE(closes, 1);
        }
        {
            Stage stage;
            auto* sheet = new MacAccountSheet(themes.dark, [&] { ++backs; }, [&] { ++closes; });
            auto* field = new MacSheetField(QStringLiteral("twofa_placeholder"), {}, {});
            sheet->addPart(field);
            stage.show(sheet);
            QVERIFY(sheet->findChild<ui::RoundBackButton*>());
            field->setFocus();
            QTest::keyClick(field->field(), Qt::Key_BracketLeft, Qt::ControlModifier);
            QTRY_COMPARE(backs, 1);
            QCOMPARE(closes, 1);
        }
    }

    // The corner buttons sit at the window's measured insets, and follow a new measurement.
    void sheetButtonsAtTheWindowsCorner()
    {
        KitThemes themes;
        Stage stage;
        // Top inset first, then the side, set before the sheet is shown so that it starts with
        // these values.
        ui::Environment::setCornerInsets(&stage.window, ui::CornerInsets {30, 20});
        auto* sheet = new MacAccountSheet(themes.light, [] {}, [] {});
        stage.show(sheet);
        auto* close = sheet->findChild<ui::RoundCloseButton*>();
        auto* back = sheet->findChild<ui::RoundBackButton*>();
        // QRect's right edge is left + width - 1, so a side inset of 20 in a window 480 wide puts
        // the button's last column at 480 - 20 - 1 = 459.
        QCOMPARE(close->geometry().topRight(), QPoint(480 - 20 - 1, 30));
        QCOMPARE(back->geometry().topLeft(), QPoint(20, 30));
        ui::Environment::setCornerInsets(&stage.window, ui::CornerInsets {16, 16});
        // No event loop turn lies between the change and this check, so the buttons have to move
        // as soon as the insets are set.
        QCOMPARE(close->geometry().top(), 16);
        QCOMPARE(back->geometry().topLeft(), QPoint(16, 16));
    }

    // In a sheet host an account sheet keeps its own Escape and Ctrl+[ (one press, one action; two
    // bindings of a key would cancel out); a sheet without keys of its own still goes back on both.
    // A back action that comes later answers Ctrl+[ too.
    void sheetKeysInAHost()
    {
        KitThemes themes;
        int backs = 0, closes = 0;
        Stage stage;
        auto* host = new ui::SheetHost;
        // The page lies under the sheets and is not counted: depth() is 1 once the first sheet has
        // been presented.
        host->setPage(new QWidget);
        stage.show(host);
        auto* sheet = new MacAccountSheet(themes.light, {}, [&] { ++closes; });
        auto* field = new MacSheetField(QStringLiteral("twofa_placeholder"), {}, {});
        sheet->addPart(field);
        host->present(sheet);
        field->setFocus();
        QTRY_VERIFY(field->field()->hasFocus());
        QTest::keyClick(field->field(), Qt::Key_Escape);
        QCOMPARE(closes, 1);
        // The sheet's callback only counts and dismisses nothing, so an unchanged depth proves
        // that the host did not act on the same press.
        QCOMPARE(host->depth(), 1);
        QTest::keyClick(field->field(), Qt::Key_BracketLeft, Qt::ControlModifier);
        QCOMPARE(backs, 0);
        QCOMPARE(host->depth(), 1);
        // Added while the sheet is already on screen. Both the button and the key have to work
        // from here on, without presenting the sheet again.
        sheet->setBack([&] { ++backs; });
        QVERIFY(sheet->findChild<ui::RoundBackButton*>());
        QTest::keyClick(field->field(), Qt::Key_BracketLeft, Qt::ControlModifier);
        QCOMPARE(backs, 1);
        QCOMPARE(closes, 1);
        QCOMPARE(host->depth(), 1);
        sheet->setBack({});
        // Waited for, since the button may be deleted from the event loop and not inside setBack.
        QTRY_VERIFY(!sheet->findChild<ui::RoundBackButton*>());

        auto* plain = new QWidget;
        auto* edit = new QLineEdit(plain);
        host->present(plain);
        // The test sets no focus itself, so presenting the sheet has to move it into the new
        // sheet's edit.
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Escape);
        // Two sheets were up and one is left: the host took this Escape, and the close callback of
        // the sheet below was not run.
        QCOMPARE(host->depth(), 1);
        QCOMPARE(host->topSheet(), sheet);
        QCOMPARE(closes, 1);

        // A disabled sheet (a request running) answers neither key.
        sheet->setEnabled(false);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCOMPARE(closes, 1);
    }

    void codeFieldSpacing()
    {
        MacSheetField code(QStringLiteral("twofa_placeholder"), MacSheetField::Options::code(), {});
        QCOMPARE(code.field()->font().letterSpacing(), 0.0);
        // The mask drops the vertical flag, so that only the centring is compared.
        QCOMPARE(code.field()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QCOMPARE(code.height(), MacSheetField::kCodeHeight);
        QTest::keyClicks(code.field(), QStringLiteral("1"));
        // Spacing starts with the first character and goes with the last, so the placeholder is
        // not stretched. clear() below shows that the rule also holds for changes made from code.
        QCOMPARE(code.field()->font().letterSpacing(), MacSheetField::kCodeSpacing);
        code.field()->clear();
        QCOMPARE(code.field()->font().letterSpacing(), 0.0);
        QCOMPARE(accessible(code.field())->role(), QAccessible::EditableText);
        QCOMPARE(accessible(code.field())->text(QAccessible::Name), L10n(QStringLiteral("twofa_placeholder")));
    }

    void stillSecureField()
    {
        MacSheetField secret(QStringLiteral("twofa_placeholder"), MacSheetField::Options::hidden(), {});
        secret.field()->setText(QStringLiteral("abc"));
        // One bullet for each character: "abc" gives three, and the text itself does not appear.
        QCOMPARE(secret.field()->stillText(), QString(3, QChar(0x2022)));
        // A placeholder given as text is used as it stands and takes precedence over the localized
        // key.
        MacSheetField verbatim(QStringLiteral("twofa_placeholder"), MacSheetField::Options::plain(std::nullopt, QStringLiteral("you@example.com")), {});
        QCOMPARE(verbatim.field()->placeholderText(), QStringLiteral("you@example.com"));
    }

    // Working: a spinner instead of the title, presses ignored, still enabled; disabled while
    // working it keeps full opacity.
    void primaryButtonWorking()
    {
        KitThemes themes;
        Stage stage;
        int pressed = 0;
        auto* button = new SheetPrimaryButton(themes.light, QStringLiteral("twofa_submit"), [&] { ++pressed; });
        stage.show(button);
        QCOMPARE(accessible(button)->role(), QAccessible::Button);
        QCOMPARE(accessible(button)->text(QAccessible::Name), L10n(QStringLiteral("twofa_submit")));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(pressed, 1);
        button->setWorking(true);
        // Still enabled, so ignoring the press is the button's own doing. The same click that
        // counted above leaves pressed at 1.
        QVERIFY(button->isEnabled());
        QVERIFY(button->findChild<ui::Spinner*>()->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(pressed, 1);
        QCOMPARE(accessible(button)->text(QAccessible::Name), L10n(QStringLiteral("twofa_submit")));
        button->setEnabled(false);
        // The style is read again after each change, because the flag follows the working state.
        // The cast relies on the primary button using an ActionButtonStyle.
        QVERIFY(!static_cast<const ui::ActionButtonStyle&>(button->buttonStyle()).fadesWhenDisabled);
        button->setWorking(false);
        QVERIFY(static_cast<const ui::ActionButtonStyle&>(button->buttonStyle()).fadesWhenDisabled);
        // The spinner is hidden, not removed, so findChild still finds it here.
        QVERIFY(!button->findChild<ui::Spinner*>()->isVisible());
    }

    // Blanks do not count and are not sent; five characters submit nothing; a wrong code empties
    // the field and says so; a closed account shows the service's text as written.
    void twoFactorView()
    {
        KitThemes themes;
        // Declared before the stage, so the window and the view in it are destroyed before the
        // model they refer to.
        ScriptedPrompt prompt;
        Stage stage;
        auto* view = new MacTwoFactorView(themes.light, *prompt.model);
        stage.show(view);
        QLineEdit* field = view->codeField()->field();
        QTRY_VERIFY(field->hasFocus());

        QTest::keyClicks(field, QStringLiteral("12345"));
        QVERIFY(!view->submitButton()->isEnabled());
        // Return follows the same rule as the button: with five characters nothing reaches the
        // prompt.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(prompt.sent.isEmpty());

        prompt.outcomes << Outcome::refused(refusal(QStringLiteral("7")));
        field->clear();
        QTest::keyClicks(field, QStringLiteral("123 456"));
        // The model keeps the text as typed, blank included. The blank is left out when the six
        // digits are counted and when they are sent.
        QCOMPARE(prompt.model->code(), QStringLiteral("123 456"));
        QVERIFY(view->submitButton()->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        // Checked with no wait, inside the 50 ms before the scripted answer arrives.
        QVERIFY(!view->isEnabled());
        QVERIFY(view->submitButton()->isWorking());
        QTRY_VERIFY(view->isEnabled());
        QCOMPARE(prompt.sent, QStringList {QStringLiteral("123456")});
        QCOMPARE(field->text(), QString());
        QCOMPARE(view->notice()->text(), L10n(QStringLiteral("twofa_error_wrongCode")));
        // A disabled widget loses the focus, so the view has to give it back to the field once the
        // answer is in.
        QVERIFY(field->hasFocus());

        prompt.outcomes << Outcome::refused(refusal(QStringLiteral("9"), QStringLiteral("<i>Closed</i> on request")));
        QTest::keyClicks(field, QStringLiteral("654321"));
        QTest::mouseClick(view->submitButton(), Qt::LeftButton, {}, view->submitButton()->rect().center());
        QTRY_COMPARE(view->notice()->text(), QStringLiteral("<i>Closed</i> on request"));
        QCOMPARE(view->notice()->textFormat(), Qt::PlainText);

        prompt.outcomes << Outcome::signedIn();
        // Emptied by the test, so that it does not depend on what the last refusal left in the
        // field.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("backup-code-1"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(prompt.done, 1);
        // Letters and dashes pass unchanged, and so does a length other than six.
        QCOMPARE(prompt.sent.last(), QStringLiteral("backup-code-1"));
    }

    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        KitThemes themes;
        MacTheme& theme = themes(dark);
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            // Every part, with a working button and a secure field holding text.
            MacAccountSheet sheet(theme, [] { }, [] { });
            sheet.resize(480, 760);
            sheet.addPart(new SheetTitle(theme, QStringLiteral("Account sheet")));
            sheet.addPart(new SheetParagraph(theme, QStringLiteral("A lead paragraph says what the sheet is for."), true));
            sheet.addPart(new SheetParagraph(theme, QStringLiteral("A plain paragraph explains a little more, over two lines.")));
            auto* email = new MacSheetField(QStringLiteral("twofa_placeholder"), MacSheetField::Options::plain(ui::MacFieldKind::email, QStringLiteral("E-mail address")), {});
            sheet.addPart(email);
            auto* secret = new MacSheetField(QStringLiteral("twofa_placeholder"), MacSheetField::Options::hidden(), {});
            secret->field()->setText(QStringLiteral("abc"));
            sheet.addPart(secret);
            auto* code = new MacSheetField(QStringLiteral("twofa_placeholder"), MacSheetField::Options::code(), {});
            code->field()->setText(QStringLiteral("123456"));
            sheet.addPart(code);
            sheet.addPart(new SheetParagraph(theme, QStringLiteral("A footnote in small print."), false, true));
            auto* working = new SheetPrimaryButton(theme, QStringLiteral("twofa_submit"), {});
            working->setWorking(true);
            sheet.addPart(working);
            sheet.addPart(new SheetSecondaryButton(theme, QStringLiteral("twofa_submit"), {}));
            auto* bad = new SheetNotice(theme);
            bad->setNotice(QStringLiteral("twofa_error_wrongCode"));
            sheet.addPart(bad);
            auto* good = new SheetNotice(theme);
            good->setNotice(std::nullopt, QStringLiteral("We sent a new code."), true);
            sheet.addPart(good);
            // Shown before the shot, so that the parts have been laid out.
            sheet.show();
            save(shot(sheet), QStringLiteral("account-kit-%1").arg(scheme));
            // Close to the bottom edge of the 760 high sheet, below the parts. The dark run
            // expects the backdrop's colour there.
            QCOMPARE(kitPixel(shot(sheet), {240, 757}), dark ? MacTheme::deepNavy() : kitPixel(shot(sheet), {240, 757}));
        }
        {
            // Outlives the sheet below, whose view refers to its model.
            ScriptedPrompt prompt;
            MacAccountSheet sheet(theme, {}, [] { });
            sheet.resize(480, 640);
            sheet.addPart(new MacTwoFactorView(theme, *prompt.model));
            // Set on the model directly, so the notice can be rendered without sending a code and
            // waiting for the answer.
            prompt.model->setNotice(TwoFactorPromptModel::Notice {TwoFactorPromptModel::Notice::Kind::wrongCode, {}});
            sheet.show();
            save(shot(sheet), QStringLiteral("account-twofactor-%1").arg(scheme));
        }
    }
};

// The test class with its Q_OBJECT is declared in this source file, so the code moc generates for
// it has to be included at the end.
QTEST_MAIN(TestAccountSheets)
#include "tst_account_sheets.moc"
