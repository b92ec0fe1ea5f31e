/*
 * Checks the globe's geometry as pure arithmetic, without a window. Coordinates in degrees become
 * vectors, a camera projects them to screen points with a depth, and screen points are turned back
 * into vectors on the sphere. Table-driven tests pin known values for each direction, then a round
 * trip ties the two together. Interpolation between two vectors is tested separately.
 */
#include "globe/GlobeProjection.h"
#include "world/GlobeVector.h"

#include <QTest>

#include <cmath>

namespace {

constexpr double tolerance = 1e-9;

// The tolerance is absolute because many expected values are 0, where a relative comparison would
// reject rounding residue such as the cosine of 90 degrees. A NaN on either side makes this false,
// so it fails the test.
bool near(double a, double b) { return std::abs(a - b) <= tolerance; }

bool near(const GlobeVector& a, const GlobeVector& b) { return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z); }

// With radius 100 around (200, 150), the rim crosses the axes at x 100 and 300 and at y 50 and
// 250, so the expected points can be read off directly.
GlobeProjection camera(double latitude, double longitude)
{
    return {latitude, longitude, 100, QPointF(200, 150)};
}

}

class TestGlobeGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vectorFromCoordinate_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::newRow("origin") << 0.0 << 0.0 << 1.0 << 0.0 << 0.0;
        QTest::newRow("90 east") << 0.0 << 90.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("north pole") << 90.0 << 0.0 << 0.0 << 0.0 << 1.0;
        QTest::newRow("antimeridian") << 0.0 << 180.0 << -1.0 << 0.0 << 0.0;
        // Both angles are negative: x is cos(-45) * cos(-90) = 0, y is cos(-45) * sin(-90) =
        // -sqrt(0.5), and z is sin(-45) = -sqrt(0.5).
        QTest::newRow("south-west") << -45.0 << -90.0 << 0.0 << -std::sqrt(0.5) << -std::sqrt(0.5);
    }
    void vectorFromCoordinate()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, z);
        QVERIFY(near(GlobeVector::fromCoordinate(latitude, longitude), GlobeVector(x, y, z)));
    }

    void project_data()
    {
        QTest::addColumn<double>("cameraLatitude");
        QTest::addColumn<double>("cameraLongitude");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("depth");
        QTest::newRow("centre") << 0.0 << 0.0 << 0.0 << 0.0 << 200.0 << 150.0 << 1.0;
        QTest::newRow("east rim") << 0.0 << 0.0 << 0.0 << 90.0 << 300.0 << 150.0 << 0.0;
        // Screen y grows downwards, so the north pole lies at 150 - 100 = 50.
        QTest::newRow("north rim") << 0.0 << 0.0 << 90.0 << 0.0 << 200.0 << 50.0 << 0.0;
        // The far side lands on the same screen point as the centre; only the sign of the depth
        // tells them apart.
        QTest::newRow("far side") << 0.0 << 0.0 << 0.0 << 180.0 << 200.0 << 150.0 << -1.0;
        QTest::newRow("tilted camera faces its point") << 30.0 << 40.0 << 30.0 << 40.0 << 200.0 << 150.0 << 1.0;
        // Longitude -50 is 90 degrees west of the camera's 40. A point on the equator there stays
        // on the horizontal axis whatever the camera's latitude, hence y 150 and depth 0.
        QTest::newRow("west rim under tilted camera") << 30.0 << 40.0 << 0.0 << -50.0 << 100.0 << 150.0 << 0.0;
    }
    void project()
    {
        QFETCH(double, cameraLatitude);
        QFETCH(double, cameraLongitude);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, depth);
        const auto p = camera(cameraLatitude, cameraLongitude).project(GlobeVector::fromCoordinate(latitude, longitude));
        QVERIFY2(near(p.x, x) && near(p.y, y) && near(p.depth, depth),
                 qPrintable(QStringLiteral("(%1, %2) depth %3").arg(p.x).arg(p.y).arg(p.depth)));
    }

    void projectZeroVectorGivesCentreAtDepthZero()
    {
        // The zero vector has no length to divide the depth by, so this case must give exactly 0
        // and not NaN.
        const auto p = camera(30, 40).project(GlobeVector());
        QCOMPARE(p.x, 200.0);
        QCOMPARE(p.y, 150.0);
        QCOMPARE(p.depth, 0.0);
    }

    // Only the depth is divided by the length: a longer vector lands further out on screen.
    void projectScalesScreenPointButNotDepth()
    {
        // The eastward part 2 gives x = 200 + 2 * 100 = 400, while the depth is 2 / sqrt(8) =
        // sqrt(0.5).
        const auto p = camera(0, 0).project(GlobeVector(2, 2, 0));
        QVERIFY(near(p.x, 400));
        QVERIFY(near(p.depth, std::sqrt(0.5)));
    }

    void unproject_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");
        QTest::newRow("centre") << QPointF(200, 150) << true << 1.0 << 0.0 << 0.0;
        // A point at exactly the radius still counts as inside.
        QTest::newRow("on the rim") << QPointF(300, 150) << true << 0.0 << 1.0 << 0.0;
        QTest::newRow("top of the rim") << QPointF(200, 50) << true << 0.0 << 0.0 << 1.0;
        QTest::newRow("just outside") << QPointF(301, 150) << false << 0.0 << 0.0 << 0.0;
        // The offsets of 90 each fit within the radius, but their distance is about 127, so a
        // check against the bounding square would wrongly accept this point.
        QTest::newRow("corner outside") << QPointF(290, 60) << false << 0.0 << 0.0 << 0.0;
        QTest::newRow("not a number") << QPointF(qQNaN(), 150) << false << 0.0 << 0.0 << 0.0;
    }
    void unproject()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        const auto v = camera(0, 0).unproject(point);
        // A mismatch leaves the test here, so the optional is dereferenced below only when it
        // holds a value.
        QCOMPARE(v.has_value(), inside);
        if (inside) {
            QFETCH(double, x);
            QFETCH(double, y);
            QFETCH(double, z);
            QVERIFY(near(*v, GlobeVector(x, y, z)));
        }
    }

    void unprojectWithZeroRadiusIsOutside()
    {
        const GlobeProjection flat{0, 0, 0, QPointF(200, 150)};
        // Even the centre is rejected, as dividing its zero offset by a zero radius would have no
        // meaning.
        QVERIFY(!flat.unproject(QPointF(200, 150)));
    }

    void unprojectThenProjectGivesThePointBack()
    {
        const GlobeProjection tilted{-35, 120, 80, QPointF(10, -20)};
        // Around (10, -20) with radius 80 these are the centre, two inner points at distances of
        // about 64 and 72, and one exactly on the rim.
        for (const QPointF point : {QPointF(10, -20), QPointF(60, 20), QPointF(-50, -60), QPointF(90, -20)}) {
            const auto v = tilted.unproject(point);
            QVERIFY(v);
            QVERIFY(near(v->dot(*v), 1));
            const auto back = tilted.project(*v);
            QVERIFY(near(back.x, point.x()) && near(back.y, point.y()));
            // The rim point has depth 0, which rounding may push slightly below zero.
            QVERIFY(back.depth >= -tolerance);
        }
    }

    void frameProjectsLikeTheCamera()
    {
        const GlobeProjection tilted{62, -140, 230, QPointF(300, 200)};
        const auto frame = tilted.frame();
        const GlobeVector v = GlobeVector::fromCoordinate(48.86, 2.35);
        const auto once = tilted.project(v);
        QCOMPARE(frame.project(v).x, once.x);
        QCOMPARE(frame.project(v).y, once.y);
        QCOMPARE(frame.depth(v), once.depth);
    }

    void slerpKeepsCoincidentStartExactly()
    {
        // The usual slerp formula divides by the sine of the angle between the vectors, which is 0
        // for equal ones.
        const GlobeVector a = GlobeVector::fromCoordinate(12.5, -33.25);
        QCOMPARE(a.slerp(a, 0.5), a);
        // Within 1e-6 radians of each other: the start vector unchanged, whatever t.
        const GlobeVector b = GlobeVector::fromCoordinate(12.5 + 1e-5, -33.25);
        QVERIFY(std::acos(a.dot(b)) < 1e-6);
        QCOMPARE(a.slerp(b, 0.75), a);
    }

    void slerp_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("start") << 0.0 << 1.0 << 0.0;
        QTest::newRow("half way") << 0.5 << std::sqrt(0.5) << std::sqrt(0.5);
        QTest::newRow("end") << 1.0 << 0.0 << 1.0;
        // t is not clamped: twice the 90 degree arc ends at 180 degrees, opposite the start.
        QTest::newRow("extrapolated") << 2.0 << -1.0 << 0.0;
    }
    void slerp()
    {
        QFETCH(double, t);
        QFETCH(double, x);
        QFETCH(double, y);
        QVERIFY(near(GlobeVector(1, 0, 0).slerp(GlobeVector(0, 1, 0), t), GlobeVector(x, y, 0)));
    }
};

QTEST_GUILESS_MAIN(TestGlobeGeometry)
#include "tst_globe_geometry.moc"
