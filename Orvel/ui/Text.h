#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace ui {

// A label for any text that comes from the service or the user: always shown as plain text, so
// markup in it is shown as written and never interpreted, and it opens no links.
QLabel* plainLabel(const QString& text, const QFont& font = QFont(), QWidget* parent = nullptr);
// Sets a label's text as plain text.
void setPlainText(QLabel* label, const QString& text);
// Sets a tooltip that shows the text as written. Qt shows a tooltip that looks like markup as rich
// text (loading the images it names), and has no plain format for tooltips: the text goes in
// escaped, as rich text that keeps its spaces and line breaks. An empty text removes the tooltip.
void setPlainToolTip(QWidget* widget, const QString& text);
// Sets a label's text colour (it keeps it inside buttons, whose text role differs).
void setLabelColor(QLabel* label, const QColor& color);
// The font with extra space between letters, in points.
QFont tracked(QFont font, qreal tracking);

// A byte count in decimal units (powers of 1000) as the system's file-style formatter writes it:
// "950 bytes", "12 KB", "1.5 MB", "2.25 GB"; trailing zeros dropped, the locale's decimal mark.
// Nothing reads "Zero KB", or "0 KB" when a word may not stand for the number.
QString byteCount(qint64 bytes, bool zeroAsWord = true);

// How a piece of text is set.
struct TextStyle {
    QFont font;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool uppercase = false;
    qreal tracking = 0;                // extra points between letters
    int lineLimit = 0;                 // 0: as many lines as the text needs
    qreal minimumScaleFactor = 1.0;    // shrink down to this before cutting the text short
    Qt::TextElideMode elide = Qt::ElideRight;
    qreal lineSpacing = 0;             // extra points between lines
};

// Text that fits its width: wrapped into at most lineLimit lines, shrunk as far as the minimum
// scale factor allows, and only then cut short with an ellipsis. Always plain text.
class FitLabel : public QWidget {
    Q_OBJECT
public:
    struct Fit {
        QFont font;
        QStringList lines;
        qreal scale = 1.0;
        bool elided = false;
        qreal lineHeight = 0;
        qreal height() const { return lines.size() * lineHeight; }
    };

    // How the text is set at a width.
    static Fit fit(const QString& text, const TextStyle& style, qreal width);
    static void draw(QPainter& painter, const QString& text, const TextStyle& style, const QRectF& rect);

    FitLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const TextStyle& textStyle() const { return m_style; }
    void setTextStyle(const TextStyle& style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_style.lineLimit != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    TextStyle m_style;
};

} // namespace ui
