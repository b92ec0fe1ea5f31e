#include "DigitsOnly.h"

#include "RefusalLine.h"

#include <algorithm>

namespace ui {

DigitsOnly::DigitsOnly(QWidget* field, RefusalLine* line, QString why)
    : QValidator(field), m_field(field), m_line(line), m_why(std::move(why))
{
}

QValidator::State DigitsOnly::validate(QString& input, int&) const
{
    // Blanks pass: a code pasted from a mail often comes in groups ("123 456").
    if (std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c.isDigit() || c.isSpace(); })) {
        m_line->clear();
        return Acceptable;
    }
    m_line->refuse(m_field, m_why);
    return Invalid;
}

} // namespace ui
