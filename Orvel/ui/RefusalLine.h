#pragma once

#include <QLabel>
#include <QPointer>

namespace ui {

// A line under a field that says why the field refused what it was given (left empty, a letter
// in a number, a paste it could not use). Hidden while there is nothing to say. The refusing
// field carries the same text as its accessible description, so a screen reader reads the reason
// with it.
class RefusalLine final : public QLabel {
    Q_OBJECT
public:
    explicit RefusalLine(QWidget* parent = nullptr);

    void refuse(QWidget* field, const QString& why);
    void clear();

private:

    QPointer<QWidget> m_field;
};

} // namespace ui
