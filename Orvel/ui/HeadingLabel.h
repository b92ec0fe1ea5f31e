#pragma once

#include <QLabel>

namespace ui {

// Plain text that assistive technology reads as a heading, named by its text.
class HeadingLabel : public QLabel {
    Q_OBJECT
public:
    explicit HeadingLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
};

} // namespace ui
