#pragma once

#include "IdealSizeLayout.h"

#include <QList>
#include <QRectF>

#include <optional>

// A row of action buttons: side by side in equal columns when the widest button's ideal width
// (its size hint) fits one column, otherwise stacked, each as wide as the layout. The same
// spacing separates columns and stacked rows.
class ButtonPairLayout final : public IdealSizeLayout {
    Q_OBJECT
public:
    explicit ButtonPairLayout(qreal spacing, QWidget* parent = nullptr);

    // The width of one of n equal columns.
    qreal columnWidth(qsizetype count, qreal width) const;
    // Whether the widest ideal width fits a column (an exact fit does).
    bool fitsSideBySide(const QList<QSizeF>& sizes, qreal width) const;
    // The size taken when offered a width, or when offered none (twice the widest plus spacing).
    QSizeF sizeThatFits(const QList<QSizeF>& sizes, std::optional<qreal> width) const;
    // The rect each item is offered within bounds.
    QList<QRectF> placements(const QList<QSizeF>& sizes, const QRectF& bounds) const;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
};
