#pragma once

#include <QFontMetricsF>
#include <QLabel>
#include <QPointF>
#include <QString>

class QPainter;

namespace ui {

// A one-line label whose numbers keep their width as their digits change, so a count that moves
// does not shift what stands beside it. A font whose digits share one width (tabular figures) is
// set as it is; otherwise each digit sits centred in a cell as wide as the font's widest digit.
// Plain text, in the palette's text colour, at the label's alignment and margins.
class FiguresLabel : public QLabel {
    Q_OBJECT
public:
    explicit FiguresLabel(const QString& text = {}, const QFont& font = QFont(), QWidget* parent = nullptr);

    // Whether the font's digits all advance by the same width.
    static bool hasTabularDigits(const QFontMetricsF& metrics);
    // The width a digit takes: the widest digit's advance.
    static double digitCell(const QFontMetricsF& metrics);
    // The width of a line set this way.
    static double width(const QFontMetricsF& metrics, const QString& text);
    // Sets a line this way in the painter's font and pen, from the start of its baseline.
    static void draw(QPainter& painter, const QString& text, QPointF baselineStart);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ui
