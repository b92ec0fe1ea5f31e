// Fields that refuse what they are given say why, in a line under them and to a screen reader as
// the field's description: number fields keep to digits, typed or pasted, and the TV code field
// says what a code cannot hold.
#include <QtTest>

#include "account/SheetParts.h"
#include "account/TVApproveSheet.h"
#include "resources/L10n.h"
#include "ui/RefusalLine.h"
#include "ui/SnapshotTextField.h"
#include "ultra/UltraFormPage.h"

#include "support/KitThemes.h"

namespace {

QString t(const char* key)
{
    return L10n(QString::fromLatin1(key));
}

// A one-time code of the sign-in sheets, or a port of the open-port form.
struct NumberField {
    // Declared before owner so that it is destroyed after it: the port field is built with a theme
    // from here.
    KitThemes themes;
    // Owns the field under test; input and line point into it and are valid as long as it lives.
    std::unique_ptr<QWidget> owner;
    QLineEdit* input = nullptr;
    ui::RefusalLine* line = nullptr;

    // "code" builds the sheet field, and whatever else is passed builds the port field. Both end
    // up behind the same two pointers, so one test body serves both.
    explicit NumberField(const QString& kind)
    {
        if (kind == QLatin1String("code")) {
            auto* field = new MacSheetField(QStringLiteral("restore_code_placeholder"), MacSheetField::Options::digitCode(), {});
            input = field->field();
            line = field->refusalLine();
            owner.reset(field);
        } else {
            auto* field = new UltraMacField(themes.light, QStringLiteral("From"), QStringLiteral("ultraPortFrom"), std::nullopt,
                                            false, QStringLiteral("test.port"));
            // The port field has to be told to keep to digits, while the code field gets its rule
            // through the options passed to its constructor.
            field->takeDigitsOnly();
            input = field->input();
            line = field->refusalLine();
            owner.reset(field);
        }
        // A child of a hidden widget never counts as visible, so without this the check for a
        // shown refusal line could not pass.
        owner->show();
    }
};

} // namespace

class TestFieldRefusals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Replaces the machine's default locale for the whole run, before the first test.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void numbersTakeDigitsOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("refused");
        for (const char* kind : {"code", "port"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s: digits", kind) << k << "1234" << "" << "1234" << false;
            QTest::addRow("%s: a letter typed", kind) << k << "12a" << "" << "12" << true;
            // The letter is refused, but the digit after it is taken and clears the refusal: "1a2"
            // leaves "12" and no line.
            QTest::addRow("%s: a letter, then a digit", kind) << k << "1a2" << "" << "12" << false;
            // A paste is taken whole or not at all: "23x4" after "1" leaves "1", not "1234".
            QTest::addRow("%s: a paste with letters", kind) << k << "1" << "23x4" << "1" << true;
            // Spaces between groups are accepted and stay in the text.
            QTest::addRow("%s: a paste in groups", kind) << k << "" << "123 456" << "123 456" << false;
        }
    }
    void numbersTakeDigitsOnly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(bool, refused);
        NumberField field(kind);
        QTest::keyClicks(field.input, typed);
        // Inserting at the cursor stands for a paste. Rows without one skip it, so they check the
        // field just as the keys left it.
        if (!pasted.isEmpty())
            field.input->insert(pasted);
        QCOMPARE(field.input->text(), kept);
        // Visibility, text and description are checked together: an accepted input has to leave
        // the line hidden and both texts empty, so that a screen reader is not told of an old
        // refusal.
        QCOMPARE(field.line->isVisible(), refused);
        QCOMPARE(field.line->text(), refused ? t("fieldDigitsOnly") : QString());
        QCOMPARE(field.input->accessibleDescription(), field.line->text());
    }

    void tvCodeRefusals_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("why");
        QTest::newRow("nothing") << "" << QString();
        QTest::newRow("a code in lower case, spaced") << "abcd efgh" << QString();
        QTest::newRow("a code with its dash") << "ABCD-EFGH" << QString();
        // Ten letters once the dashes are left out, against eight in the accepted codes above.
        QTest::newRow("longer than a code") << "ABCD-EFGH-JK" << t("tv_approve_code_tooLong");
        QTest::newRow("a character no code has") << "AB!D" << t("tv_approve_code_foreign");
        QTest::newRow("an O, never in a code") << "ABOD" << t("tv_approve_code_foreign");
        // Too long as well, yet the foreign character is the reason given, so that check wins over
        // the length.
        QTest::newRow("a pasted address") << "https://orvel.app/tv" << t("tv_approve_code_foreign");
    }
    void tvCodeRefusals()
    {
        QFETCH(QString, entered);
        QFETCH(QString, why);
        // An accepted entry gives no reason at all, which value_or turns into the empty string of
        // the table.
        QCOMPARE(TVApproveSheet::codeRefusal(entered).value_or(QString()), why);
    }
};

QTEST_MAIN(TestFieldRefusals)
#include "tst_field_refusals.moc"
