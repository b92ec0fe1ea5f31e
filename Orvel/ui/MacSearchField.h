#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>

namespace ui {

// A borderless search field with neither magnifier nor clear button. While its view tree is
// drawn as a still picture it shows its text as plain text and, when asked to look focused, a
// caret in the accent colour.
class MacSearchField : public QLineEdit {
    Q_OBJECT
public:
    MacSearchField(qreal fontSize, const QColor& textColor, bool dark, QFont::Weight weight = QFont::Normal,
                   QWidget* parent = nullptr);

    // Sets the text from outside; an equal text is left alone, so typing is not disturbed.
    void setBoundText(const QString& text);
    void setTextColor(const QColor& color);
    void setDark(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();

    QColor m_textColor;
    bool m_dark;
};

} // namespace ui
