// Font tokens, role fonts and the registration of the fetched Oswald files.
#include <Assets.h>
#include <Fonts.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

using design::Font;
using design::Fonts;
using design::Typography;

class TestFonts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fallbackWithoutFiles();
    void registersOswald();
    void roleFonts();
    void systemTokens();
};

void TestFonts::fallbackWithoutFiles()
{
    QTemporaryDir empty;
    QTest::ignoreMessage(QtWarningMsg, "Font Oswald not registered: no font files found; using the system face");
    QVERIFY(Fonts::registerFonts(empty.path()).isEmpty());
    QVERIFY(!Fonts::oswaldAvailable());
    // Still a usable font of the right size.
    const QFontInfo info(Typography::statusWord());
    QVERIFY(info.family() != Fonts::kOswaldFamily);
    QCOMPARE(info.pixelSize(), 26);
    QVERIFY(QFontMetricsF(Typography::statusWord()).horizontalAdvance(QStringLiteral("CONNECTED")) > 0);
}

void TestFonts::registersOswald()
{
    if (!QFile::exists(design::Assets::fontsDirectory() + QStringLiteral("/Oswald_300Light.ttf")))
        QSKIP("the Oswald fonts have not been fetched (scripts/fetch-assets)");
    const qreal fallbackWidth = QFontMetricsF(Typography::statusWord()).horizontalAdvance(QStringLiteral("CONNECTED"));
    const QStringList faces = Fonts::registerBundledFonts();
    QVERIFY2(faces.contains(QStringLiteral("Oswald-Light")), qPrintable(faces.join(u',')));
    QVERIFY(faces.contains(QStringLiteral("Oswald-Regular")));
    QVERIFY(Fonts::oswaldAvailable());

    const QFontInfo light(Typography::statusWord());
    QCOMPARE(light.family(), Fonts::kOswaldFamily);
    QCOMPARE(light.styleName(), QStringLiteral("Light"));
    const QFontInfo regular(Font::oswald_regular_64());
    QCOMPARE(regular.styleName(), QStringLiteral("Regular"));
    // Oswald is a condensed face: the same word is clearly narrower than in the fallback.
    QVERIFY(QFontMetricsF(Typography::statusWord()).horizontalAdvance(QStringLiteral("CONNECTED")) < fallbackWidth * 0.9);

    // A face no token draws with is not registered at start-up, yet is there when first asked for.
    QVERIFY(!QFontDatabase::styles(Fonts::kOswaldFamily).contains(QStringLiteral("Medium")));
    const QFontInfo medium(Font::custom(QStringLiteral("Oswald-Medium"), 20));
    QCOMPARE(medium.family(), Fonts::kOswaldFamily);
    QCOMPARE(medium.styleName(), QStringLiteral("Medium"));
}

void TestFonts::roleFonts()
{
    // The ring number is the Light face at 64, the regular token the Regular face at 64.
    QCOMPARE(Typography::ringNumber().weight(), QFont::Light);
    QCOMPARE(Typography::ringNumber().pixelSize(), 64);
    QCOMPARE(Font::oswald_regular_64().weight(), QFont::Normal);
    QCOMPARE(Font::oswald_regular_64().pixelSize(), 64);
    QCOMPARE(Typography::statusWord(), Typography::sheetTitle());
    QCOMPARE(Typography::statusWord().pixelSize(), 26);
    // Role fonts are values of their own even where they equal a token.
    QCOMPARE(Typography::connectButton(), Font::oswald_20());
    QVERIFY(&Typography::connectButton() != &Font::oswald_20());
    QCOMPARE(Typography::screenTitle().weight(), QFont::DemiBold);
    QCOMPARE(Typography::sectionHeader().weight(), QFont::Medium);
    QCOMPARE(Typography::smallPill().pixelSize(), 12);
    QCOMPARE(Typography::footnote().pixelSize(), 13);
}

void TestFonts::systemTokens()
{
    QCOMPARE(Font::system_40().weight(), QFont::Light);
    QCOMPARE(Font::system_48().weight(), QFont::Light);
    // No weight passed: the desktop face's own weight.
    const QFont ui = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QCOMPARE(Font::system_12().weight(), ui.weight());
    QCOMPARE(Font::system_14().pixelSize(), 14);
}

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
