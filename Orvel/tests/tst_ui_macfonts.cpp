// The application's font registration (once per process, missing and refused files logged) and
// its tokens.
#include <ui/MacFonts.h>

#include <Assets.h>
#include <Fonts.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestUiMacFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersOnceAndLogsWhatIsMissing();
    void tokens();
};

void TestUiMacFonts::registersOnceAndLogsWhatIsMissing()
{
    const QString fetched = design::Assets::fontsDirectory();
    if (!QFile::exists(fetched + QStringLiteral("/Oswald_300Light.ttf")))
        QSKIP("the Oswald fonts have not been fetched (scripts/fetch-assets)");
    // The light and medium faces, a regular face missing and a file the font database refuses.
    QTemporaryDir bundle;
    QVERIFY(QFile::copy(fetched + QStringLiteral("/Oswald_300Light.ttf"), bundle.filePath(QStringLiteral("Oswald_300Light.ttf"))));
    QVERIFY(QFile::copy(fetched + QStringLiteral("/Oswald_500Medium.ttf"), bundle.filePath(QStringLiteral("Oswald_500Medium.ttf"))));
    QFile broken(bundle.filePath(QStringLiteral("Oswald_700Bold.ttf")));
    QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a font") > 0);
    broken.close();

    QTest::ignoreMessage(QtCriticalMsg, "Font file missing from bundle: Oswald-Regular.ttf");
    QTest::ignoreMessage(QtWarningMsg, "Font Oswald_700Bold not registered: unknown");
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    MacFonts::registerFonts(bundle.path());
    const QStringList styles = QFontDatabase::styles(design::Fonts::kOswaldFamily);
    QVERIFY2(styles.contains(QStringLiteral("Light")), qPrintable(styles.join(u',')));
    QVERIFY(styles.contains(QStringLiteral("Medium")));
    QVERIFY(!styles.contains(QStringLiteral("Regular")));

    // Once per process: the complete folder later registers and logs nothing.
    MacFonts::registerFonts(fetched);
    MacFonts::registerFonts();
    QVERIFY(!QFontDatabase::styles(design::Fonts::kOswaldFamily).contains(QStringLiteral("Regular")));
    QCOMPARE(QFontInfo(MacFonts::display()).styleName(), QStringLiteral("Light"));
}

void TestUiMacFonts::tokens()
{
    struct Token {
        const QFont& font;
        int size;
        QFont::Weight weight;
    };
    const Token table[] = {
        {MacFonts::caption(), 11, QFont::Normal},   {MacFonts::smallNote(), 11, QFont::Normal},
        {MacFonts::detail(), 12, QFont::Normal},    {MacFonts::body(), 13, QFont::Normal},
        {MacFonts::rowText(), 13, QFont::Normal},   {MacFonts::text(), 13, QFont::Normal},
        {MacFonts::cardTitle(), 13, QFont::Medium}, {MacFonts::strong(), 13, QFont::DemiBold},
        {MacFonts::rowTitle(), 14, QFont::Normal},  {MacFonts::title(), 14, QFont::DemiBold},
        {MacFonts::headline(), 15, QFont::DemiBold}, {MacFonts::light(), 15, QFont::Light},
        {MacFonts::display(), 22, QFont::Light},    {MacFonts::displayLarge(), 54, QFont::Light},
    };
    for (const Token& token : table) {
        QCOMPARE(token.font.pixelSize(), token.size);
        QCOMPARE(token.font.weight(), token.weight);
    }
    QCOMPARE(MacFonts::display().families().value(0), design::Fonts::kOswaldFamily);
    QVERIFY(MacFonts::body().families().value(0) != design::Fonts::kOswaldFamily);
    // Constants: the same value on every read.
    QCOMPARE(&MacFonts::body(), &MacFonts::body());
    QCOMPARE(MacFonts::lightWeight, QFont::Light);
}

QTEST_MAIN(TestUiMacFonts)
#include "tst_ui_macfonts.moc"
