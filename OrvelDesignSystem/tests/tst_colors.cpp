// Colour tokens, the resource bundle and its named pictures.
#include <Bundle.h>
#include <Colors.h>
#include <Images.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using design::Bundle;
using design::Color;
using design::OrvelColorScheme;

// Accessors return references to shared tokens, so these tests check both what a token resolves to
// and which object it is. The bundle tests build their own catalogues in temporary folders and
// leave the installed bundle alone.
class TestColors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lightDarkResolution_data();
    void lightDarkResolution();
    void noAppearanceMeansLight();
    void fixedTokensAndAliases();
    void catalogueHoldsEveryAssetToken();
    void bundleFallsBackToOwnRoot();
    void missingCatalogueColourIsClear();
    void namedImagesDraw();
    void schemeRowColours();
};

void TestColors::lightDarkResolution_data()
{
    QTest::addColumn<QColor>("light");
    QTest::addColumn<QColor>("dark");
    QTest::addColumn<QColor>("expectedLight");
    QTest::addColumn<QColor>("expectedDark");
    // The dark value is fully transparent, yet its red, green and blue still count: rgba() is not
    // premultiplied, so a transparent black would fail the comparison.
    QTest::newRow("top gradient end") << Color::orvelTVTopGradientEnd().resolve(OrvelColorScheme::light)
                                      << Color::orvelTVTopGradientEnd().resolve(OrvelColorScheme::dark)
                                      << QColor(255, 255, 255, 128) << QColor(11, 16, 48, 0);
    QTest::newRow("action button") << Color::orvelTVActionButtonDefaultColor().resolve(OrvelColorScheme::light)
                                   << Color::orvelTVActionButtonDefaultColor().resolve(OrvelColorScheme::dark)
                                   << QColor(0xF4, 0xF4, 0xF6) << QColor(255, 255, 255, 23);
    QTest::newRow("tv ink") << Color::orvelTVInk().resolve(OrvelColorScheme::light)
                            << Color::orvelTVInk().resolve(OrvelColorScheme::dark) << QColor(0x20, 0x2B, 0x51)
                            << QColor(0xEE, 0xF2, 0xFF);
}

void TestColors::lightDarkResolution()
{
    QFETCH(QColor, light);
    QFETCH(QColor, dark);
    QFETCH(QColor, expectedLight);
    QFETCH(QColor, expectedDark);
    // Opacities are compared at 8-bit precision (0.5 -> 128, 0.09 -> 23).
    QCOMPARE(light.rgba(), expectedLight.rgba());
    QCOMPARE(dark.rgba(), expectedDark.rgba());
}

void TestColors::noAppearanceMeansLight()
{
    const Color* tokens[] = {&Color::orvelTVInk(),          &Color::orvelTVScreenBase(), &Color::orvelTVTopGradientStart(),
                             &Color::orvelTVTopGradientEnd(), &Color::orvelTVSurface(),    &Color::orvelTVShadow(),
                             &Color::orvelTVActionButtonDefaultColor(), &Color::orvelTVFocusFill(),
                             &Color::orvelTVFocusInk()};
    for (const Color* token : tokens) {
        // A fixed token would give the same colour for every scheme and make the next check
        // meaningless.
        QVERIFY(token->isDynamic());
        QCOMPARE(token->resolve(std::nullopt), token->resolve(OrvelColorScheme::light));
        // Light and dark have to differ, or the comparison above would pass whichever of the two
        // was chosen for a missing appearance.
        QVERIFY(token->resolve(OrvelColorScheme::dark) != token->resolve(OrvelColorScheme::light));
    }
}

void TestColors::fixedTokensAndAliases()
{
    // Names do not describe values: menuBlack is near-white, mainBlack a dark grey.
    QCOMPARE(Color::menuBlack().resolve(OrvelColorScheme::dark), QColor(242, 242, 247));
    QCOMPARE(Color::mainBlack().resolve(OrvelColorScheme::light), QColor(51, 51, 51));
    // The float comparison is fuzzy to about one part in 100,000, which is finer than 8-bit alpha:
    // an opacity stored as 237 of 255 is about 0.9294 and would fail here.
    QCOMPARE(Color::serverListLightGray().resolve(OrvelColorScheme::light).alphaF(), 0.93f);
    QVERIFY(!Color::brandNavy().isDynamic());
    // Two tokens with equal values stay two tokens; aliases are the same object.
    QVERIFY(&Color::orvelGreen2() != &Color::brandGreen());
    QCOMPARE(Color::orvelGreen2().resolve(OrvelColorScheme::light), Color::brandGreen().resolve(OrvelColorScheme::light));
    // These compare addresses, not colours, so an alias that returned an equal copy would fail.
    QCOMPARE(&Color::orvelTVNavy(), &Color::brandNavy());
    QCOMPARE(&Color::menuSwitchGreen(), &Color::brandGreen());
    QCOMPARE(Color::orvelTVNavy().resolve(OrvelColorScheme::dark), QColor(0x20, 0x2B, 0x51));
    // Two calls have to give the same object; an accessor that built a new token each time would
    // break the address comparisons above.
    QCOMPARE(&Color::brandDeepNavy(), &Color::brandDeepNavy());
}

void TestColors::catalogueHoldsEveryAssetToken()
{
    const Bundle& bundle = Bundle::orvelDesignSystem();
    QVERIFY(bundle.root().endsWith(QLatin1String("OrvelDesignSystem.bundle")));
// The one macro argument serves as accessor name and, turned into text, as catalogue key, so a
// token bound to a differently spelled asset fails. The message names the token, since every
// expansion reports the same source line. The alpha check matters because a colour missing from
// the catalogue resolves to a clear one.
#define ORVEL_CHECK_ASSET(name)                                                                    \
    QVERIFY2(bundle.hasColorAsset(QStringLiteral(#name)), #name);                                 \
    QCOMPARE(Color::name().assetName(), QStringLiteral(#name));                                    \
    QCOMPARE(Color::name().resolve(OrvelColorScheme::light).alpha(), 255);
    // The list macro applies the check to each entry, so a token added to the list is covered
    // without a change here.
    ORVEL_ASSET_COLORS(ORVEL_CHECK_ASSET)
#undef ORVEL_CHECK_ASSET
    QCOMPARE(Color::orvelDarkBlue().resolve(OrvelColorScheme::dark), QColor(0x0B, 0x10, 0x30));
}

void TestColors::bundleFallsBackToOwnRoot()
{
    QTemporaryDir own;
    // With nothing nested inside, locate settles on the folder it was given.
    QCOMPARE(Bundle::locate(own.path()).root(), own.path());

    // A nested bundle without a catalogue is not a bundle either.
    QVERIFY(QDir(own.path()).mkdir(QStringLiteral("OrvelDesignSystem.bundle")));
    // The folder name alone does not count; locate also wants an Assets.json inside before it
    // prefers the nested folder.
    QCOMPARE(Bundle::locate(own.path()).root(), own.path());

    QFile catalogue(own.filePath(QStringLiteral("OrvelDesignSystem.bundle/Assets.json")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    catalogue.write(R"({"colors": {"orvelRed": {"light": "#102030"}}})");
    // Closing flushes the buffered text, so the locate call below finds the complete catalogue on
    // disk.
    catalogue.close();
    const Bundle nested = Bundle::locate(own.path());
    QCOMPARE(nested.root(), own.filePath(QStringLiteral("OrvelDesignSystem.bundle")));
    // An entry without a dark value uses its light value in both schemes.
    QCOMPARE(nested.colorAsset(QStringLiteral("orvelRed")).dark, QColor(0x10, 0x20, 0x30));
}

void TestColors::missingCatalogueColourIsClear()
{
    QTemporaryDir own;
    QFile catalogue(own.filePath(QStringLiteral("Assets.json")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    // The text is cut off on purpose: a catalogue that cannot be parsed has to behave like an
    // empty one, without failing in locate.
    catalogue.write("{ not json");
    catalogue.close();
    const Bundle broken = Bundle::locate(own.path());
    // This has to be set up before the lookup that warns. It also makes the test fail if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "No colour named orvelRed in the asset catalogue");
    // Clear means alpha 0, so a missing colour draws nothing instead of showing as black.
    QCOMPARE(broken.colorAsset(QStringLiteral("orvelRed")).light.alpha(), 0);
    QVERIFY(broken.imagePath(QStringLiteral("orvelLogo")).isEmpty());
}

void TestColors::namedImagesDraw()
{
    for (const design::Image* image : {&design::Image::orvelLogo(), &design::Image::orvelBack()}) {
        QVERIFY2(!image->isNull(), qPrintable(image->name()));
        QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        image->draw(painter, QRectF(0, 0, 64, 64));
        painter.end();
        // A picture may be hollow in the middle, so ink at either the centre or a point a quarter
        // of the way in is enough.
        QVERIFY(qAlpha(canvas.pixel(32, 32)) > 0 || qAlpha(canvas.pixel(16, 16)) > 0);
    }
    QCOMPARE(&design::Image::orvelLogo(), &design::Image::orvelLogo());
}

void TestColors::schemeRowColours()
{
    const OrvelColorScheme light = OrvelColorScheme::light;
    const OrvelColorScheme dark = OrvelColorScheme::dark;
    // QColor equality also covers alpha and colour spec, so these row colours have to be opaque
    // RGB values and not merely look alike.
    QCOMPARE(light.rowFill(), QColor(Qt::white));
    QCOMPARE(dark.rowFill(), QColor(0x1A, 0x23, 0x50));
    QCOMPARE(light.rowEdge(), QColor(0xDC, 0xE2, 0xEF));
    QCOMPARE(dark.rowEdge(), QColor(0x2E, 0x3A, 0x6E));
    QCOMPARE(light.rowText(), QColor(0x33, 0x33, 0x33));
    QCOMPARE(dark.rowText(), QColor(0xEE, 0xF2, 0xFF));
    QCOMPARE(light.secondaryText(), QColor(0x63, 0x65, 0x66));
    QCOMPARE(dark.secondaryText(), QColor(0xA9, 0xB3, 0xD3));
}

// Supplies main(). The .moc include has to follow because the Q_OBJECT class is defined in this
// source file instead of a header.
QTEST_MAIN(TestColors)
#include "tst_colors.moc"
