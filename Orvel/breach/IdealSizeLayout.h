#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>

// The shared part of the breach views' custom layouts: a list of items measured by their ideal
// sizes (their size hints; hidden widgets take no part) and one spacing in points.
class IdealSizeLayout : public QLayout {
    Q_OBJECT
public:
    ~IdealSizeLayout() override;

    qreal spacingF() const { return m_spacing; }
    // The ideal sizes of the items that take part, in order.
    QList<QSizeF> idealSizes() const;
    // The largest ideal width; 0 without items.
    static qreal widestIdealWidth(const QList<QSizeF>& sizes);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int spacing() const override;
    void setSpacing(int spacing) override;
    // Both take whatever width they are offered.
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // As narrow as the widest item: narrower, that item would be cut or pushed past the edge.
    QSize minimumSize() const override;

protected:
    IdealSizeLayout(qreal spacing, QWidget* parent);

    // Gives each taking part item its rect, in order.
    void placeItems(const QList<QRect>& rects);
    // The layout's margins around a size.
    QSize withMargins(const QSizeF& size) const;
    // The width inside the margins.
    qreal innerWidth(int width) const;

private:
    QList<QLayoutItem*> m_items;
    qreal m_spacing;
};
