#pragma once

#include <QLayout>
#include <QList>

namespace ui {

// Children stacked on top of each other, later ones in front. A child without an alignment
// fills the whole rect; one with an alignment keeps its ideal size (growing along the axes its
// size policy expands in) and is placed by that alignment.
class ZStackLayout : public QLayout {
    Q_OBJECT
public:
    explicit ZStackLayout(QWidget* parent = nullptr);
    ~ZStackLayout() override;

    // Adds on top of the children so far.
    void addWidget(QWidget* widget, Qt::Alignment alignment = {});

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;

    // Where an item of that ideal size goes inside rect.
    static QRect placement(const QLayoutItem& item, const QRect& rect);

private:
    // The largest of the items' sizes by that measure, with the margins.
    QSize largest(QSize (QLayoutItem::*measure)() const) const;

    QList<QLayoutItem*> m_items;
};

} // namespace ui
