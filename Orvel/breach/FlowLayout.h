#pragma once

#include "IdealSizeLayout.h"

#include <QList>
#include <QRectF>

#include <optional>

// Sets its items left to right at their ideal sizes (their size hints) and starts a new row when
// the next one would not fit; items of a row are top-aligned. An item wider than the whole width
// still gets a row of its own and keeps its size. Rows are worked out anew on every pass.
class FlowLayout final : public IdealSizeLayout {
    Q_OBJECT
public:
    struct Row {
        QList<int> indices; // positions in the item list, ascending
        qreal width = 0;    // members' widths plus the gaps between them
        qreal height = 0;   // the tallest member
        bool operator==(const Row&) const = default;
    };

    // The spacing is the gap between neighbours in a row and between rows.
    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);

    // The rows of items of these ideal sizes within maxWidth (greedy, in order; a row that would
    // end exactly at maxWidth keeps the item).
    QList<Row> rows(const QList<QSizeF>& sizes, qreal maxWidth) const;
    // The size the items take when offered a width, or when offered none (one row).
    QSizeF sizeThatFits(const QList<QSizeF>& sizes, std::optional<qreal> width) const;
    // Where each item goes within bounds, at its ideal size.
    QList<QRectF> placements(const QList<QSizeF>& sizes, const QRectF& bounds) const;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    mutable std::optional<std::pair<int, int>> m_heightForWidth; // (width, height) of the last ask
};
