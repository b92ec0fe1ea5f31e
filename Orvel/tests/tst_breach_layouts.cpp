// The breach views' two layouts: the flow of chips and the pair of action buttons. Their
// geometry is checked on the pure measures (tables) and on real widgets laid out by Qt.
#include <breach/ButtonPairLayout.h>
#include <breach/FlowLayout.h>

#include <QtTest>

namespace {

// A view that asks for a fixed ideal size and takes whatever it is given.
class Box final : public QWidget {
public:
    Box(int width, int height) : m_ideal(width, height) { }
    QSize sizeHint() const override { return m_ideal; }
    // The minimum equals the ideal, so a layout's minimumSize() has to reserve the full width of
    // the widest box. The minimum widths of 70 and 150 checked further down rest on this.
    QSize minimumSizeHint() const override { return m_ideal; }

private:
    QSize m_ideal;
};

// Pairs widths with heights by index. A missing height becomes 20 and surplus heights are ignored,
// which lets buttonPair() pass {44, 50} for two, one or no widths.
QList<QSizeF> sizes(const QList<qreal>& widths, const QList<qreal>& heights)
{
    QList<QSizeF> result;
    for (qsizetype i = 0; i < widths.size(); ++i)
        result.append(QSizeF(widths.at(i), heights.value(i, 20)));
    return result;
}

using Rows = QList<QList<int>>;

} // namespace

// Qt Test runs each _data slot first, then calls the slot of the same name once per row. The pure
// measures use a layout on the stack without a parent; the widget tests give the layout a host.
class TestBreachLayouts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void flowRows_data()
    {
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<QList<qreal>>("heights");
        QTest::addColumn<qreal>("maxWidth"); // negative: no width proposed
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QList<qreal>>("rowWidths");
        QTest::addColumn<QSizeF>("size");
        // With the gap of 6 that flowRows() uses, the first two items need 60 + 6 + 70 = 136 and
        // all three need 136 + 6 + 50 = 192. The proposed widths below sit around the 136 limit.
        const QList<qreal> three {60, 70, 50};
        const QList<qreal> tall {20, 24, 22};
        QTest::newRow("wraps the third") << three << tall << 140.0 << Rows {{0, 1}, {2}} << QList<qreal> {136, 50}
                                         << QSizeF(140, 24 + 6 + 22);
        QTest::newRow("exact fit stays") << three << tall << 136.0 << Rows {{0, 1}, {2}} << QList<qreal> {136, 50}
                                         << QSizeF(136, 52);
        // The second item no longer fits, as 136 > 135, so it starts a row and the third joins it:
        // 70 + 6 + 50 = 126.
        QTest::newRow("one point short") << three << tall << 135.0 << Rows {{0}, {1, 2}} << QList<qreal> {60, 126}
                                         << QSizeF(135, 20 + 6 + 24);
        // An oversized item gets a row to itself and the row reports its true width of 300, yet
        // the total size stays at the proposed 200. Height is 30 + 6 + 20 = 56.
        QTest::newRow("wider than the width") << QList<qreal> {300, 40} << QList<qreal> {30, 20} << 200.0 << Rows {{0}, {1}}
                                              << QList<qreal> {300, 40} << QSizeF(200, 56);
        QTest::newRow("no width: one row") << three << tall << -1.0 << Rows {{0, 1, 2}} << QList<qreal> {192}
                                           << QSizeF(192, 24);
        // No item fits in 10, but the first must not leave an empty row ahead of it. Three rows
        // have two gaps, hence the 12.
        QTest::newRow("every item its own row") << three << tall << 10.0 << Rows {{0}, {1}, {2}} << QList<qreal> {60, 70, 50}
                                                << QSizeF(10, 20 + 24 + 22 + 12);
        QTest::newRow("nothing, width given") << QList<qreal> {} << QList<qreal> {} << 140.0 << Rows {} << QList<qreal> {}
                                              << QSizeF(140, 0);
        QTest::newRow("nothing, no width") << QList<qreal> {} << QList<qreal> {} << -1.0 << Rows {} << QList<qreal> {}
                                           << QSizeF(0, 0);
    }

    void flowRows()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(QList<qreal>, heights);
        QFETCH(qreal, maxWidth);
        QFETCH(Rows, rows);
        QFETCH(QList<qreal>, rowWidths);
        QFETCH(QSizeF, size);
        FlowLayout flow(6);
        const QList<QSizeF> ideal = sizes(widths, heights);
        // Only sizeThatFits() takes an optional width. rows() needs a number, so a missing
        // proposal becomes infinity there and nothing wraps.
        const std::optional<qreal> proposed = maxWidth < 0 ? std::nullopt : std::optional(maxWidth);
        const QList<FlowLayout::Row> got = flow.rows(ideal, proposed.value_or(std::numeric_limits<qreal>::infinity()));
        // QCOMPARE leaves the slot on a mismatch, so the loop below cannot index past the end of
        // the expected rows.
        QCOMPARE(got.size(), rows.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).indices, rows.at(i));
            QCOMPARE(got.at(i).width, rowWidths.at(i));
        }
        QCOMPARE(flow.sizeThatFits(ideal, proposed), size);
    }

    void flowPlacesRowsFromTheBoundsOrigin()
    {
        FlowLayout flow(6);
        // Second item: x = 5 + 60 + 6 = 71. Second row: y = 7 + 24 + 6 = 37.
        const QList<QRectF> placed = flow.placements(sizes({60, 70, 50}, {20, 24, 22}), QRectF(5, 7, 140, 100));
        // Members are top-aligned; the next row starts below the tallest of the row.
        QCOMPARE(placed, (QList<QRectF> {{5, 7, 60, 20}, {71, 7, 70, 24}, {5, 37, 50, 22}}));
        // An item wider than the bounds keeps its full width at the leading edge.
        QCOMPARE(flow.placements(sizes({300}, {30}), QRectF(0, 0, 200, 50)), (QList<QRectF> {{0, 0, 300, 30}}));
        QVERIFY(flow.placements({}, QRectF(0, 0, 200, 50)).isEmpty());
    }

    void flowLaysOutWidgets()
    {
        QWidget host;
        auto* flow = new FlowLayout(6, &host);
        flow->setContentsMargins(5, 7, 5, 7);
        auto* a = new Box(60, 20);
        auto* b = new Box(70, 24);
        // Larger than the other boxes both ways, so counting it by mistake would change the size
        // hint, the heights and the minimum width.
        auto* hidden = new Box(500, 90);
        auto* c = new Box(50, 22);
        for (QWidget* box : {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(hidden), static_cast<QWidget*>(c)})
            flow->addWidget(box);
        // The host is never shown, so isVisible() is false for the other boxes too. The layout has
        // to tell this explicitly hidden box from those merely waiting for their parent.
        hidden->hide();
        // Ideal size: one row (hidden widgets take no part), plus the margins.
        QCOMPARE(flow->sizeHint(), QSize(10 + 192, 14 + 24));
        // Margins come off before wrapping: 150 - 10 leaves 140, the pure "wraps the third" case,
        // and the vertical 14 is added back to its 52.
        QCOMPARE(flow->heightForWidth(150), 14 + 52);
        QCOMPARE(flow->heightForWidth(146), 14 + 52); // exact fit
        QCOMPARE(flow->heightForWidth(145), 14 + 50);
        QCOMPARE(flow->minimumSize().width(), 10 + 70);
        flow->setGeometry(QRect(0, 0, 150, 66));
        QCOMPARE(a->geometry(), QRect(5, 7, 60, 20));
        QCOMPARE(b->geometry(), QRect(71, 7, 70, 24));
        QCOMPARE(c->geometry(), QRect(5, 37, 50, 22));
        QVERIFY(flow->expandingDirections() & Qt::Horizontal);
    }

    // Both columns are equally wide, so side by side needs (width - 10) / 2 to reach the widest
    // button, 120. The limit is therefore 250, not the 220 the two ideal widths would add up to.
    void buttonPair_data()
    {
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<qreal>("proposed"); // negative: no width proposed
        QTest::addColumn<bool>("sideBySide");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<QRectF>>("placed"); // in bounds (0, 0, size)
        const QList<qreal> pair {120, 90}; // heights 44 and 50
        QTest::newRow("fits: 125 per column") << pair << 260.0 << true << QSizeF(260, 50)
                                               << QList<QRectF> {{0, 0, 125, 50}, {135, 0, 125, 50}};
        // Columns would be (240 - 10) / 2 = 115, under 120. Stacked buttons keep their own
        // heights, while side by side both take the taller one's.
        QTest::newRow("too narrow: stacked") << pair << 240.0 << false << QSizeF(240, 44 + 10 + 50)
                                              << QList<QRectF> {{0, 0, 240, 44}, {0, 54, 240, 50}};
        QTest::newRow("exact fit: side by side") << pair << 250.0 << true << QSizeF(250, 50)
                                                  << QList<QRectF> {{0, 0, 120, 50}, {130, 0, 120, 50}};
        QTest::newRow("no width: twice the widest") << pair << -1.0 << true << QSizeF(250, 50)
                                                     << QList<QRectF> {{0, 0, 120, 50}, {130, 0, 120, 50}};
        QTest::newRow("one button: the whole width") << QList<qreal> {120} << 200.0 << true << QSizeF(200, 44)
                                                      << QList<QRectF> {{0, 0, 200, 44}};
        // Unlike an oversized flow item, a button is narrowed to the bounds.
        QTest::newRow("one button, too wide") << QList<qreal> {120} << 100.0 << false << QSizeF(100, 44)
                                               << QList<QRectF> {{0, 0, 100, 44}};
        QTest::newRow("no buttons") << QList<qreal> {} << 200.0 << true << QSizeF(200, 0) << QList<QRectF> {};
        // Twice a widest of 0 plus the gap gives a width of 10.
        QTest::newRow("no buttons, no width") << QList<qreal> {} << -1.0 << true << QSizeF(10, 0) << QList<QRectF> {};
    }

    void buttonPair()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(qreal, proposed);
        QFETCH(bool, sideBySide);
        QFETCH(QSizeF, size);
        QFETCH(QList<QRectF>, placed);
        ButtonPairLayout pair(10);
        const QList<QSizeF> ideal = sizes(widths, {44, 50});
        const QSizeF got = pair.sizeThatFits(ideal, proposed < 0 ? std::nullopt : std::optional(proposed));
        QCOMPARE(got, size);
        // Uses the measured width because a row without a proposal has no other valid one; there
        // it is 250, which just fits.
        QCOMPARE(pair.fitsSideBySide(ideal, got.width()), sideBySide);
        QCOMPARE(pair.placements(ideal, QRectF(QPointF(0, 0), got)), placed);
        // The bounds' origin moves every placement with it.
        for (const QRectF& rect : pair.placements(ideal, QRectF(QPointF(3, 4), got)))
            QVERIFY(placed.contains(rect.translated(-3, -4)));
    }

    void buttonPairLaysOutWidgets()
    {
        QWidget host;
        auto* pair = new ButtonPairLayout(8, &host);
        auto* mark = new Box(150, 40);
        auto* details = new Box(100, 40);
        pair->addWidget(mark);
        pair->addWidget(details);
        QCOMPARE(pair->sizeHint(), QSize(2 * 150 + 8, 40));
        QCOMPARE(pair->heightForWidth(308), 40);
        // Columns of (307 - 8) / 2 = 149.5 are too narrow for 150, so the height is 40 + 8 + 40.
        QCOMPARE(pair->heightForWidth(307), 88);
        // The minimum pairs the narrowest width, one button's, with the stacked height that width
        // requires.
        QCOMPARE(pair->minimumSize(), QSize(150, 88));
        // Side by side: half-point columns are rounded edge by edge, keeping the gap at 8.
        pair->setGeometry(QRect(0, 0, 321, 40));
        // Columns are 156.5 wide, with edges at 156.5 and 164.5 rounding to 157 and 165. Rounding
        // both widths to 157 instead would end at 322, past the bounds.
        QCOMPARE(mark->geometry(), QRect(0, 0, 157, 40));
        QCOMPARE(details->geometry(), QRect(165, 0, 156, 40));
        // Stacked: each as wide as the layout, at its own height.
        pair->setGeometry(QRect(0, 0, 300, 88));
        QCOMPARE(mark->geometry(), QRect(0, 0, 300, 40));
        QCOMPARE(details->geometry(), QRect(0, 48, 300, 40));
    }
};

QTEST_MAIN(TestBreachLayouts)
#include "tst_breach_layouts.moc"
