// Flag badges: which asset names the catalogue has, the crop and pixel size, the bounded cache,
// and the round badge with its globe stand-in.
#include <ui/FlagView.h>

#include <Assets.h>

#include <QPainter>
#include <QtTest>

using ui::FlagView;

namespace {

bool flagsFetched()
{
    return QFile::exists(design::Assets::flagsDirectory() + QStringLiteral("/de.svg"));
}

QImage badge(const std::optional<QString>& asset, qreal size, bool dark = false, qreal dpr = 2)
{
    QImage image(int(size * dpr), int(size * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FlagView::draw(painter, {asset, size, dpr, dark});
    return image;
}

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                             std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

} // namespace

class TestUiFlagView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        if (!flagsFetched())
            QSKIP("the flag set has not been fetched (scripts/fetch-assets)");
    }
    void catalogue_data();
    void catalogue();
    void pixelSizeAndCrop();
    void cacheKeepsOneEntryPerPixelSize();
    void cacheIsBounded();
    void badgeDrawsTheFlagOrTheGlobe();
    void viewShowsItsBadgeAsDrawn();
};

void TestUiFlagView::catalogue_data()
{
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QString>("code"); // of the flag set; empty: not in the catalogue
    QTest::addColumn<bool>("hasImage");
    QTest::newRow("country") << "Flags/Germany" << "de" << true;
    QTest::newRow("the service's spelling") << "Flags/Kazahstan" << "kz" << true;
    QTest::newRow("two words") << "Flags/United_Kingdom" << "gb" << true;
    QTest::newRow("nation of a country") << "Flags/Scotland" << "gb-sct" << true;
    QTest::newRow("union") << "Flags/European_Union" << "eu" << true;
    QTest::newRow("known, no picture") << "Flags/Netherlands_Anthilles" << "an" << false;
    QTest::newRow("unknown name") << "Flags/Atlantis" << "" << false;
    QTest::newRow("without the prefix") << "Germany" << "" << false;
    QTest::newRow("prefix only") << "Flags/" << "" << false;
    QTest::newRow("a path") << "Flags/../de" << "" << false;
}

void TestUiFlagView::catalogue()
{
    QFETCH(QString, asset);
    QFETCH(QString, code);
    QFETCH(bool, hasImage);
    QCOMPARE(FlagView::flagCode(asset), code);
    QCOMPARE(FlagView::catalogueHasImage(asset), hasImage);
    QCOMPARE(FlagView::flagImage(asset, 24, 2).isNull(), !hasImage);
}

void TestUiFlagView::pixelSizeAndCrop()
{
    QCOMPARE(FlagView::pixelSize(24, 2), 48);
    QCOMPARE(FlagView::pixelSize(24, 1), 24);
    QCOMPARE(FlagView::pixelSize(24, 0.5), 24); // below 1 counts as 1
    QCOMPARE(FlagView::pixelSize(18, 1.5), 27);
    QCOMPARE(FlagView::pixelSize(2.5, 1), 3);   // halves away from zero
    QCOMPARE(FlagView::pixelSize(0.4, 1), 0);
    QCOMPARE(FlagView::pixelSize(-5, 2), 0);
    QVERIFY(FlagView::flagImage(QStringLiteral("Flags/Germany"), 0.4, 1).isNull());

    QCOMPARE(FlagView::crop(QSize(128, 128)), QRect(11, 11, 106, 106));
    QCOMPARE(FlagView::crop(QSize(512, 512)), QRect(44, 44, 424, 424));
    // The inset comes from the width and is cut from all four sides.
    QCOMPARE(FlagView::crop(QSize(640, 480)), QRect(55, 55, 530, 370));
}

void TestUiFlagView::cacheKeepsOneEntryPerPixelSize()
{
    FlagView::Cache cache(1 << 20);
    const QString germany = QStringLiteral("Flags/Germany");
    const QImage sharp = cache.image(germany, 24, 2);
    const QImage plain = cache.image(germany, 24, 1);
    QCOMPARE(sharp.size(), QSize(48, 48));
    QCOMPARE(plain.size(), QSize(24, 24));
    // Both draw at 24 points.
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(24, 24));
    QCOMPARE(plain.deviceIndependentSize(), QSizeF(24, 24));
    QCOMPARE(cache.count(), 2);
    QVERIFY(cache.contains(germany, 48) && cache.contains(germany, 24));
    QCOMPARE(FlagView::cacheKey(germany, 48), QStringLiteral("Flags/Germany|48"));
    // A second ask is the cached picture itself, not a new drawing.
    QCOMPARE(cache.image(germany, 24, 2).cacheKey(), sharp.cacheKey());
    QCOMPARE(cache.count(), 2);
    // Misses are not cached.
    QVERIFY(cache.image(QStringLiteral("Flags/Atlantis"), 24, 2).isNull());
    QCOMPARE(cache.count(), 2);
}

void TestUiFlagView::cacheIsBounded()
{
    const qsizetype one = 48 * 48 * 4;
    FlagView::Cache cache(3 * one);
    const QStringList flags {QStringLiteral("Flags/Germany"), QStringLiteral("Flags/France"), QStringLiteral("Flags/Japan"),
                             QStringLiteral("Flags/Brazil")};
    for (int i = 0; i < 3; ++i)
        QVERIFY(!cache.image(flags[i], 24, 2).isNull());
    QCOMPARE(cache.bytes(), 3 * one);
    // Germany is used again, so France is now the least recently used and goes first.
    cache.image(flags[0], 24, 2);
    QVERIFY(!cache.image(flags[3], 24, 2).isNull());
    QCOMPARE(cache.count(), 3);
    QVERIFY(cache.bytes() <= cache.budget());
    QVERIFY(cache.contains(flags[0], 48));
    QVERIFY(!cache.contains(flags[1], 48));
    QVERIFY(cache.contains(flags[3], 48));
    // A picture larger than the whole budget is still handed out, just not kept.
    QCOMPARE(cache.image(flags[1], 100, 2).size(), QSize(200, 200));
    QVERIFY(!cache.contains(flags[1], 200));
    QCOMPARE(FlagView::cache().budget(), FlagView::kCacheBudgetBytes);
}

void TestUiFlagView::badgeDrawsTheFlagOrTheGlobe()
{
    // Germany: black, red and gold bands; the badge's middle is red, its corners empty.
    const QImage germany = badge(QStringLiteral("Flags/Germany"), 30);
    QCOMPARE(germany.pixelColor(30, 30), QColor(255, 0, 0));
    QVERIFY(germany.pixelColor(30, 8).lightness() < 30);
    QCOMPARE(qAlpha(germany.pixel(1, 1)), 0);

    // No flag, no picture of that name, or nothing to draw at that size: the globe, in the
    // secondary colour of the scheme.
    for (const std::optional<QString>& asset : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Flags/Atlantis")),
                                                std::optional<QString>(QStringLiteral("Flags/Netherlands_Anthilles"))}) {
        const QImage globe = badge(asset, 30);
        int grey = 0;
        for (int y = 0; y < globe.height(); ++y) {
            for (int x = 0; x < globe.width(); ++x) {
                const QColor c = globe.pixelColor(x, y);
                QVERIFY(c.alpha() == 0 || c.saturation() < 20); // grey only, no flag colours
                grey += c.alpha() > 60;
            }
        }
        QVERIFY(grey > 50);
        // The symbol keeps a tenth of the size free on every side, inside the ring.
        QCOMPARE(qAlpha(globe.pixel(30, 3)), 0);
    }
    const QImage darkGlobe = badge(std::nullopt, 30, true);
    const QImage lightGlobe = badge(std::nullopt, 30, false);
    QVERIFY(darkGlobe != lightGlobe);
}

// The view keeps its badge drawn between paints: what it shows is the badge as drawn directly, and
// it follows a new flag and the scheme.
void TestUiFlagView::viewShowsItsBadgeAsDrawn()
{
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    FlagView view(QStringLiteral("Flags/Germany"), 30, &window);
    window.resize(view.size());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto shown = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const std::optional<QString> germany = QStringLiteral("Flags/Germany");
    QVERIFY(largestDifference(shown(), badge(germany, 30, false, 1)) <= 1);
    view.setAssetName(std::nullopt);
    QVERIFY(largestDifference(shown(), badge(std::nullopt, 30, false, 1)) <= 1);
    view.setDark(true);
    QVERIFY(largestDifference(shown(), badge(std::nullopt, 30, true, 1)) <= 1);
    view.setAssetName(germany);
    QVERIFY(largestDifference(shown(), badge(germany, 30, true, 1)) <= 1);
}

QTEST_MAIN(TestUiFlagView)
#include "tst_ui_flagview.moc"
