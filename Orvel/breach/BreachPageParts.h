#pragma once

#include <ui/Text.h>

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>

// Small parts the breach page's blocks are built from.
namespace breachparts {

// Text in the system font at a size and weight, set from the top.
ui::TextStyle text(qreal size, const QColor& color, QFont::Weight weight = QFont::Normal,
                   Qt::Alignment horizontal = Qt::AlignLeft, int lineLimit = 0);
// Plain text of the service or the user (never markup) in a style.
ui::FitLabel* label(const QString& text, const ui::TextStyle& style, const QString& identifier = {});
// The view with room around it.
QWidget* padded(QWidget* view, const QMargins& margins);

} // namespace breachparts

// A symbol at a point size in one colour, turned by an angle about its centre and mirrored in
// right-to-left layouts when asked; decoration only.
class BreachSymbol : public QWidget {
    Q_OBJECT
public:
    BreachSymbol(const QString& name, qreal size, const QColor& color, bool mirrorsInRightToLeft = false,
                 QWidget* parent = nullptr);

    void setTurn(qreal degrees);
    qreal turn() const { return m_turn; }
    QString name() const { return m_name; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    qreal m_size;
    QColor m_color;
    bool m_mirrors;
    qreal m_turn = 0;
};
