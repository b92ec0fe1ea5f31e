#pragma once

#include "BreachPalette.h"

#include <QString>
#include <QWidget>

// A square with the first letter of a breach's title, upper-cased, on the tile colour. Purely
// decorative: assistive technology skips it (the title beside it speaks).
class BreachLetterTile : public QWidget {
    Q_OBJECT
public:
    BreachLetterTile(const QString& name, qreal side, const BreachPalette& palette, QWidget* parent = nullptr);

    // The first character as the reader sees it (accents and all), upper-cased; empty for "".
    static QString letter(const QString& name);
    static void draw(QPainter& painter, const QRectF& rect, const QString& name, const BreachPalette& palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_side;
    BreachPalette m_palette;
};
