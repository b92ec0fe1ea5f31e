#pragma once

#include <QValidator>

namespace ui {

class RefusalLine;

// Keeps a field to digits (and blanks between them): an edit that would bring in anything else,
// typed or pasted, is refused whole, and the line says so until the next edit it takes.
class DigitsOnly final : public QValidator {
    Q_OBJECT
public:
    // The field the validator is set on, where the line tells why.
    DigitsOnly(QWidget* field, RefusalLine* line, QString why);

    State validate(QString& input, int& pos) const override;

private:
    QWidget* m_field;
    RefusalLine* m_line;
    QString m_why;
};

} // namespace ui
