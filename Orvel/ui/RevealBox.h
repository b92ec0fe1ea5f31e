#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// Holds one widget and shows a fraction of its height, from the top, at that fraction's opacity:
// a part of a column that opens and closes while what lies below it follows. At 1 the widget
// shows whole and plainly; at 0 the box takes no room.
class RevealBox : public QWidget {
    Q_OBJECT
public:
    explicit RevealBox(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    double fraction() const { return m_fraction; }
    void setFraction(double fraction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int fullHeight(int width) const;

    QPointer<QWidget> m_content;
    double m_fraction = 1;
};

} // namespace ui
