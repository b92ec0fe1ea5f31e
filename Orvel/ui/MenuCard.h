#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class MacTheme;
class QLabel;
class QVBoxLayout;

namespace ui {

// The menu's rounded card: an optional title, then its content, on a translucent midnight
// (dark) or white (light) rounded rectangle with a 1-point border. The content is cut to the
// card's corners and the border lies over its edge.
class MenuCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 20;

    MenuCard(MacTheme& theme, const QString& title, int verticalPadding, QWidget* parent = nullptr);

    // Adds a row (or any view) under the ones already there.
    void addContent(QWidget* content);
    QLabel* titleLabel() const { return m_title; }

    static void drawBackground(QPainter& painter, const QRectF& rect, bool dark);
    static void drawBorder(QPainter& painter, const QRectF& rect, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Border;

    QPointer<MacTheme> m_theme;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_content;
    Border* m_border = nullptr;
};

} // namespace ui
