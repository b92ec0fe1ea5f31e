#pragma once

#include <ui/StyledButton.h>

class MacTheme;

// A plain button whose label is a row of views: the whole rectangle takes presses, the row
// shade shows under the pointer, and the content only shows (buttons inside it keep their own
// clicks). Its accessible name is given, as the content's texts do not speak for a button.
class BreachRowButton : public ui::StyledButton {
    Q_OBJECT
public:
    BreachRowButton(MacTheme& theme, QWidget* content, const QString& accessibleName, const QString& identifier,
                    QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    QWidget* m_content;
};

// A 1-point hairline in a colour, starting inset points in from the leading edge.
class BreachHairline : public QWidget {
    Q_OBJECT
public:
    BreachHairline(const QColor& color, int inset = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    int m_inset;
};
