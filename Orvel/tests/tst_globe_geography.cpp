/*
 * Checks how the globe's text tables become places, coastlines and land dots, and that the shipped
 * tables still hold what the globe expects. Small handwritten texts go straight to the parsers and
 * pin which lines and fields are dropped. The shipped texts are then read twice, once as raw bytes
 * for their format and once through the cached tables. A line lost between the two shows up as a
 * difference in the counts. Dots and coast points are vectors whose dot product serves as the
 * cosine of the angle between them.
 */
#include "world/GlobeGeography.h"

#include <QFile>
#include <QTest>

#include <array>
#include <cmath>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// The view does not own the bytes: the array has to be a named object that outlives it, not a
// temporary.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// A file that cannot be opened gives an empty array, which the format test rejects before it looks
// at the content.
QByteArray shippedText(const char* name)
{
    GlobeGeography::cities(); // registers the tables' resource
    QFile file(QStringLiteral(":/globe/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sums the differences of the three coordinates; the small margin absorbs rounding in the
// trigonometry.
bool nearVector(const GlobeVector& a, const GlobeVector& b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-12; }

// Whether some dot lies within `degrees` of the coordinate.
bool hasDotNear(const QList<GlobeVector>& dots, double latitude, double longitude, double degrees)
{
    const GlobeVector target = GlobeVector::fromCoordinate(latitude, longitude);
    // The cosine falls as the angle grows, so "within the angle" becomes "dot product at least the
    // cosine". For 3 degrees the limit is about 0.9986. This needs vectors of length 1 and spares
    // an arc cosine per dot.
    const double limit = std::cos(degrees * M_PI / 180);
    for (const GlobeVector& dot : dots) {
        if (dot.dot(target) >= limit)
            return true;
    }
    return false;
}

// A fine raster with land only in the given rows: 360 rows joined by line feeds, so with the
// last row empty the text ends with a line feed.
std::string raster(const QHash<int, std::string>& rows)
{
    std::string text;
    // The line feed goes before each row but the first, and a row missing from the hash is empty.
    // With land in row 180 alone the text is 180 line feeds, the row and 179 more: 359 line feeds
    // for 360 rows.
    for (int i = 0; i < 360; ++i)
        text += (i ? "\n" : "") + rows.value(i);
    return text;
}

}

class TestGlobeGeography : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Has to remain the first test, because tests run in the order of their declaration and an
    // earlier use of the coasts would leave nothing to race for.
    void tablesAreBuiltOnceAcrossThreads()
    {
        // Fresh in this process: the threads race for the first read of the coasts.
        std::array<const QList<GlobePolyline>*, 8> seen{};
        // Counts the threads in and releases them together once the eighth has arrived. Otherwise
        // the first could be done before the last had started.
        std::latch start(seen.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            // The index is copied because the loop goes on changing it. The rest is captured by
            // reference and outlives the threads, which are joined below.
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes its own element, so no lock is needed; the join makes the
                // values visible to the checks.
                seen[i] = &GlobeGeography::coasts();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const auto* table : seen) {
            // Equal addresses prove that all threads got one table. The size shows that it was
            // complete and not filled twice.
            QCOMPARE(table, &GlobeGeography::coasts());
            QCOMPARE(table->size(), 594);
        }
    }

    // Of the seven lines with text, three names survive. England passes with an empty code, and
    // Extra has its surplus fields ignored. Short has three fields, Worded a latitude that is no
    // number, and Blank an empty latitude, so they are dropped. The second Twice replaces the
    // first.
    void countriesKeepFourFieldsAndLastDuplicate()
    {
        const auto countries = GlobeGeography::parseCountries("England||51.51|-0.13\n"
                                                              "\n"
                                                              "Short|SH|10.00\n"
                                                              "Extra|EX|1.50|2.50|ignored|more\n"
                                                              "Worded|WD|north|2.00\n"
                                                              "Blank|BL||2.00\n"
                                                              "Twice|T1|1|1\n"
                                                              "Twice|T2|2|2");
        QCOMPARE(countries.size(), 3);
        QCOMPARE(countries.value("England"), (GlobeCountry{QString(), {51.51, -0.13}}));
        QCOMPARE(countries.value("Extra"), (GlobeCountry{"EX", {1.5, 2.5}}));
        QCOMPARE(countries.value("Twice"), (GlobeCountry{"T2", {2, 2}}));
        QVERIFY(!countries.contains("Short"));
        QVERIFY(!countries.contains("Worded"));
        QVERIFY(!countries.contains("Blank"));
    }

    void numbers_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << QByteArray("51.51") << true << 51.51;
        QTest::newRow("negative") << QByteArray("-0.13") << true << -0.13;
        QTest::newRow("whole") << QByteArray("7") << true << 7.0;
        QTest::newRow("exponent") << QByteArray("1e1") << true << 10.0;
        QTest::newRow("decimal comma") << QByteArray("51,51") << false << 0.0;
        QTest::newRow("padded") << QByteArray(" 51.51") << false << 0.0;
        QTest::newRow("trailing text") << QByteArray("51.51N") << false << 0.0;
        QTest::newRow("empty") << QByteArray("") << false << 0.0;
        // Many number readers accept "nan" and "inf", but a coordinate has to be finite.
        QTest::newRow("not a number") << QByteArray("nan") << false << 0.0;
        QTest::newRow("infinite") << QByteArray("inf") << false << 0.0;
        // A text with carriage returns before its line feeds would leave one on the last field,
        // and such a field is refused rather than trimmed.
        QTest::newRow("carriage return") << QByteArray("1.5\r") << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QByteArray, field);
        QFETCH(bool, valid);
        QFETCH(double, value);
        // The same field serves as latitude and longitude, so both have to follow one rule: "1e1"
        // makes the line "city|1e1|1e1" and the coordinate (10, 10). The line is kept in a
        // variable because the parser gets a view of it.
        const QByteArray line = "city|" + field + "|" + field;
        const auto cities = GlobeGeography::parseCities(view(line));
        QCOMPARE(cities.contains("city"), valid);
        if (valid)
            QCOMPARE(cities.value("city"), (GlobeCoordinate{value, value}));
    }

    void citiesNeedThreeFieldsWithNumbers()
    {
        // Five lines give two cities: a fourth field is ignored, a word for a number and a missing
        // field drop the line, and the later vienna wins. The closing line feed adds no entry.
        const auto cities = GlobeGeography::parseCities("new york|40.71|-74.01|extra\n"
                                                        "paris|north|2.35\n"
                                                        "lille|50.30\n"
                                                        "vienna|1|1\n"
                                                        "vienna|48.21|16.37\n");
        QCOMPARE(cities.size(), 2);
        QCOMPARE(cities.value("new york"), (GlobeCoordinate{40.71, -74.01}));
        QCOMPARE(cities.value("vienna"), (GlobeCoordinate{48.21, 16.37}));
    }

    void aliasesDropEmptyPiecesAndNeedExactlyTwo()
    {
        // Unlike in the country table, empty pieces do not count as fields: "msk||moscow" has two
        // pieces and is kept, while "kent|kent|extra" has three and is dropped. Surplus pieces are
        // not ignored here.
        const auto aliases = GlobeGeography::parseAliases("msk||moscow\n"
                                                          "|spb|st.petersburg|\n"
                                                          "kent|kent|extra\n"
                                                          "lonely\n"
                                                          "slc|first\n"
                                                          "slc|salt lake city");
        QCOMPARE(aliases.size(), 3);
        QCOMPARE(aliases.value("msk"), QString("moscow"));
        QCOMPARE(aliases.value("spb"), QString("st.petersburg"));
        QCOMPARE(aliases.value("slc"), QString("salt lake city"));
    }

    // Two rows of four columns: the northern row (latitude 45) gets two samples at longitudes -90
    // and 90 (columns 1 and 3), the southern row the same at latitude -45.
    void bitmapDotsFollowTheEqualAreaGrid()
    {
        // The blank line is dropped, which leaves two rows of 90 degrees. cos(45 deg) * 4 is 2.83,
        // so a row gets 2 samples. The northern ones meet '#' in columns 1 and 3. The southern
        // ones meet 'x' and '.', neither of which is land, so two dots remain.
        const auto dots = GlobeGeography::dotsFromBitmap(".#.#\n\n#x#.");
        QCOMPARE(dots.size(), 2);
        QVERIFY(nearVector(dots[0], GlobeVector::fromCoordinate(45, -90)));
        QVERIFY(nearVector(dots[1], GlobeVector::fromCoordinate(45, 90)));
        // A row shorter than the picked column is sea there; the first line sets the width.
        QCOMPARE(GlobeGeography::dotsFromBitmap("....\n..").size(), 0);
        // Column 1 of the short row is land and column 3 lies past its end, which leaves one dot.
        QCOMPARE(GlobeGeography::dotsFromBitmap("....\n.#").size(), 1);
        QVERIFY(GlobeGeography::dotsFromBitmap("").isEmpty());
        QVERIFY(GlobeGeography::dotsFromBitmap("\n\n").isEmpty());
    }

    // With one column, cos(latitude) * 1 is below 1 in all these rows, so rounding down alone
    // would give 0 samples and no dots.
    void bitmapRowNearThePoleHasAtLeastOneSample()
    {
        // 1000 rows of one column: every row gets one sample, at longitude 0.
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += "#\n";
        QCOMPARE(GlobeGeography::dotsFromBitmap(text).size(), 1000);
    }

    void runs_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("dots");
        // Row 180 lies just south of the equator: 719 samples for 720 cells.
        QTest::newRow("single cell") << QByteArray("599-599") << 1;
        // cos(0.25 deg) * 720 is 719.99, rounded down to 719. Dots are counted by sample, not by
        // land cell.
        QTest::newRow("whole row") << QByteArray("0-719") << 719;
        QTest::newRow("reversed run ignored") << QByteArray("10-5") << 0;
        // The run is dropped whole, not cut back to cell 719.
        QTest::newRow("past the last cell ignored") << QByteArray("700-720") << 0;
        QTest::newRow("one number ignored") << QByteArray("5") << 0;
        QTest::newRow("three numbers ignored") << QByteArray("1-2-3") << 0;
        // Empty pieces vanish at both levels: the commas leave "--0-719--", and its dashes leave 0
        // and 719.
        QTest::newRow("empty pieces dropped") << QByteArray(",,--0-719--,") << 719;
        // The word is discarded before the numbers are counted, so two remain and form a run.
        QTest::newRow("words do not count") << QByteArray("0-x-719") << 719;
        // "+0" is discarded like a word, which leaves 719 alone, and one number is no run.
        QTest::newRow("signs are no whole numbers") << QByteArray("+0-719") << 0;
        // Runs may overlap and come in any order: a cell named twice is still land once, so the
        // count equals that of the whole row.
        QTest::newRow("overlapping runs") << QByteArray("0-400,300-719,100-200") << 719;
    }
    void runs()
    {
        QFETCH(QByteArray, row);
        QFETCH(int, dots);
        QCOMPARE(GlobeGeography::dotsFromRuns(raster({{180, row.toStdString()}})).size(), dots);
    }

    void runDotSitsInItsCell()
    {
        const auto dots = GlobeGeography::dotsFromRuns(raster({{180, "599-599"}}));
        QCOMPARE(dots.size(), 1);
        // Sample 598 of 719 at latitude -0.25 falls into cell 599 (longitude 119.5 to 120).
        QVERIFY(nearVector(dots[0], GlobeVector::fromCoordinate(-0.25, (598 + 0.5) * 360 / 719 - 180)));
    }

    // Empty lines are bands: dropping them would move the land to other latitudes and cell sizes.
    void emptyRasterLinesAreBands()
    {
        const auto dots = GlobeGeography::dotsFromRuns(raster({{0, "0-719"}}));
        // The first of 360 rows is at latitude 89.75: floor(cos(89.75 deg) * 720) = 3 samples.
        QCOMPARE(dots.size(), 3);
        // Three samples are 120 degrees apart and the first sits half a step in, at 60 - 180 =
        // -120.
        QVERIFY(nearVector(dots[0], GlobeVector::fromCoordinate(89.75, 60 - 180)));
        // One row alone is a band of 180 degrees at the equator with 2 cells.
        QCOMPARE(GlobeGeography::dotsFromRuns("0-1").size(), 2);
        QVERIFY(GlobeGeography::dotsFromRuns("").isEmpty());
    }

    void rasterDotsRunWestToEastAndNorthToSouth()
    {
        const auto dots = GlobeGeography::dotsFromRuns(raster({{100, "0-0,719-719"}, {200, "0-0"}}));
        // Row 100 lies at latitude 39.75 and row 200 at -10.25. The first and last cells of row
        // 100 touch the 180 degree meridian from either side, so the sign of y tells west from
        // east.
        QCOMPARE(dots.size(), 3);
        QVERIFY(dots[0].y < 0 && dots[1].y > 0); // west, then east
        QVERIFY(dots[1].z > dots[2].z);          // north, then south
    }

    void coastPointsNeedExactlyTwoNumbers()
    {
        // In the first line "1,2" and "7,8" pass, and "5,x,6" passes as (5, 6) because the word is
        // discarded first. "3" and "4,x" hold one number each and are dropped, as is the empty
        // piece. The blank line makes no polyline.
        const auto coasts = GlobeGeography::parseCoasts("1,2;3;4,x;5,x,6;;7,8\n"
                                                        "\n"
                                                        "bad;9\n"
                                                        "-16.07,-180.00;-16.07,180.00");
        QCOMPARE(coasts.size(), 3);
        QCOMPARE(coasts[0].size(), 3);
        QVERIFY(nearVector(coasts[0][0], GlobeVector::fromCoordinate(1, 2)));
        QVERIFY(nearVector(coasts[0][1], GlobeVector::fromCoordinate(5, 6)));
        QVERIFY(nearVector(coasts[0][2], GlobeVector::fromCoordinate(7, 8)));
        QVERIFY(coasts[1].isEmpty()); // a line whose points all fail is still a polyline
        // Longitudes -180 and 180 are the same place, but the points are kept as written and not
        // merged.
        QCOMPARE(coasts[2].size(), 2);
    }

    // The shipped texts keep their formats: line counts, widths, line feeds and the rows the
    // globe's look depends on.
    void shippedTextFormats()
    {
        const QByteArray countries = shippedText("countries.txt");
        const QByteArray cities = shippedText("cities.txt");
        const QByteArray aliases = shippedText("aliases.txt");
        const QByteArray coarse = shippedText("land-coarse.txt");
        const QByteArray fine = shippedText("land-fine.txt");
        const QByteArray coasts = shippedText("coasts.txt");
        // Goes over addresses so that the fine raster can be told from the rest: in it blank lines
        // are bands, and its last row is empty, hence the closing line feed. Elsewhere both would
        // be stray.
        for (const QByteArray* text : {&countries, &cities, &aliases, &coarse, &fine, &coasts}) {
            QVERIFY(!text->isEmpty());
            QVERIFY(!text->contains('\r'));
            QVERIFY(!text->contains("\n\n") || text == &fine);
            QCOMPARE(text->endsWith('\n'), text == &fine);
        }
        // These texts do not end in a line feed, so they have one line more than line feeds.
        QCOMPARE(countries.count('\n') + 1, 232);
        QVERIFY(countries.startsWith("Afghanistan|AF|34.52|69.20\n"));
        QVERIFY(countries.endsWith("\nthe_Gambia|GM|13.47|-16.65"));
        for (const char* row : {"England||51.51|-0.13", "European_Union||50.85|4.35", "United_Kingdom|GB|54.00|-1.50",
                                "United_States|US|39.10|-94.58", "Scotland||", "Wales||"})
            QVERIFY2(countries.contains(QByteArray("\n") + row), row);
        QCOMPARE(cities.size(), 522);
        QCOMPARE(aliases.size(), 526);

        const QList<QByteArray> bitmap = coarse.split('\n');
        QCOMPARE(bitmap.size(), 64);
        for (const QByteArray& row : bitmap)
            QCOMPARE(row.size(), 128);
        QCOMPARE(bitmap[0], QByteArray(128, '.'));
        QCOMPARE(bitmap[1], QByteArray(128, '.'));
        // The pieces add up to the full width: 31 + 26 + 1 + 2 + 68 = 128.
        QCOMPARE(bitmap[2], QByteArray(31, '.') + QByteArray(26, '#') + "." + "##" + QByteArray(68, '.'));
        QCOMPARE(bitmap[62], QByteArray(128, '#'));
        QCOMPARE(bitmap[63], QByteArray(128, '#'));

        const QList<QByteArray> raster = fine.split('\n');
        QCOMPARE(raster.size(), 360);
        QList<int> empty;
        for (int i = 0; i < raster.size(); ++i) {
            if (raster[i].isEmpty())
                empty.append(i);
        }
        QList<int> expectedEmpty;
        // Both ends are inclusive: 13, 16 and 9 rows, 38 in all. Rows are half a degree high, so
        // the first range is the northernmost 6.5 degrees, down to latitude 83.5.
        for (auto [first, last] : {std::pair{0, 12}, std::pair{291, 306}, std::pair{351, 359}}) {
            for (int i = first; i <= last; ++i)
                expectedEmpty.append(i);
        }
        QCOMPARE(empty, expectedEmpty);
        QCOMPARE(raster[13], QByteArray("281-309"));
        QCOMPARE(raster[14], QByteArray("195-234,268-317"));
        QCOMPARE(raster[350], QByteArray("40-45,56-69"));

        const QList<QByteArray> lines = coasts.split('\n');
        QCOMPARE(lines.size(), 594);
        // The first and last points are equal, so this coast is a closed ring; the parser does not
        // close rings by itself.
        QCOMPARE(lines[0], QByteArray("-17.51,178.12;-17.34,178.37;-17.63,178.72;-18.15,178.55;-18.29,177.93;"
                                      "-18.16,177.38;-17.72,177.29;-17.38,177.67;-17.51,178.12"));
        QVERIFY(lines[1].startsWith("-16.07,-180.00;-16.02,-179.79"));
        QVERIFY(lines[1].endsWith("-16.07,180.00;-16.07,-180.00"));
        // One semicolon means two points, the least that can be drawn as a line.
        for (const QByteArray& line : lines)
            QVERIFY(line.count(';') >= 1);
    }

    void shippedTablesParseWhole()
    {
        const auto& countries = GlobeGeography::countries();
        // Equals the number of lines in the raw text, so no line was dropped and no name occurs
        // twice.
        QCOMPARE(countries.size(), 232);
        QCOMPARE(countries.value("Afghanistan"), (GlobeCountry{"AF", {34.52, 69.20}}));
        QCOMPARE(countries.value("England"), (GlobeCountry{QString(), {51.51, -0.13}}));
        QCOMPARE(countries.value("the_Gambia"), (GlobeCountry{"GM", {13.47, -16.65}}));
        // Names are lookup keys and have to match the table letter by letter. Changing a spelling
        // in the table alone would make the lookup miss.
        for (const char* name : {"Bostswana", "Burma_(Myanmar)", "Cote_d'Ivoire", "Guinea_Blissau", "Quatar",
                                 "South_Georgia_and_the_South_Sandwitch_Islands", "the_Bahamas"})
            QVERIFY2(countries.contains(name), name);
        int withoutCode = 0;
        for (const GlobeCountry& country : countries) {
            const bool twoCapitals = country.code.size() == 2 && country.code == country.code.toUpper();
            QVERIFY(twoCapitals || country.code.isEmpty());
            withoutCode += country.code.isEmpty() ? 1 : 0;
            QVERIFY(std::abs(country.coordinate.latitude) <= 90 && std::abs(country.coordinate.longitude) <= 180);
        }
        // The four are England, European_Union, Scotland and Wales, whose rows have an empty
        // second field.
        QCOMPARE(withoutCode, 4);

        QCOMPARE(GlobeGeography::cities().size(), 24);
        QCOMPARE(GlobeGeography::aliases().size(), 31);
        // An alias is of use only if its target is a city key; otherwise the lookup would end
        // without a coordinate.
        for (const QString& city : GlobeGeography::aliases())
            QVERIFY2(GlobeGeography::cities().contains(city), qPrintable(city));

        const auto& coasts = GlobeGeography::coasts();
        QCOMPARE(coasts.size(), 594);
        qsizetype points = 0;
        for (const GlobePolyline& line : coasts) {
            QVERIFY(line.size() >= 2);
            points += line.size();
        }
        // A lower bound on the total detail, which the count of lines alone would not protect.
        QVERIFY(points > 8000);
    }

    // The land sets are a map of the world the right way round: land where there is land, sea
    // where there is sea, at both levels of detail.
    void landDotsLieOnLand_data()
    {
        QTest::addColumn<bool>("fine");
        QTest::newRow("coarse") << false;
        QTest::newRow("fine") << true;
    }
    void landDotsLieOnLand()
    {
        QFETCH(bool, fine);
        const auto& dots = fine ? GlobeGeography::fineLand() : GlobeGeography::coarseLand();
        // The distance follows the grid: fine rows are 0.5 degrees high, coarse ones about 2.8
        // (180 / 64), so a place on land has a dot within roughly one row.
        const double within = fine ? 0.6 : 3;
        QVERIFY(dots.size() > (fine ? 40000 : 1500));
        if (fine)
            QCOMPARE(dots.size(), 47266);
        // Places well inside land on several continents and in both hemispheres, so a mirrored or
        // shifted map would miss some of them.
        for (auto [latitude, longitude] : {std::pair{48.86, 2.35}, std::pair{-15.79, -47.88}, std::pair{39.9, 116.41},
                                           std::pair{-25.0, 134.0}, std::pair{39.1, -94.58}, std::pair{9.0, 20.0}})
            QVERIFY2(hasDotNear(dots, latitude, longitude, within), qPrintable(QStringLiteral("%1 %2").arg(latitude).arg(longitude)));
        // Open sea is checked at twice the distance, 1.2 or 6 degrees, which keeps these points
        // well away from a coast.
        for (auto [latitude, longitude] : {std::pair{30.0, -40.0}, std::pair{0.0, -150.0}, std::pair{-30.0, 80.0},
                                           std::pair{-50.0, 0.0}})
            QVERIFY2(!hasDotNear(dots, latitude, longitude, within * 2), qPrintable(QStringLiteral("%1 %2").arg(latitude).arg(longitude)));
    }

};

// Runs without a graphical application, since the tables and parsers need no window.
QTEST_GUILESS_MAIN(TestGlobeGeography)
#include "tst_globe_geography.moc"
