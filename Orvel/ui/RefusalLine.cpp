#include "RefusalLine.h"

#include "MacTheme.h"

#include <Fonts.h>


namespace ui {

RefusalLine::RefusalLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setFont(design::Font::system(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, MacTheme::red());
    setPalette(palette);
    hide();
}

void RefusalLine::refuse(QWidget* field, const QString& why)
{
    if (m_field && m_field != field)
        m_field->setAccessibleDescription({});
    m_field = field;
    field->setAccessibleDescription(why);
    setText(why);
    show();
}

void RefusalLine::clear()
{
    if (m_field)
        m_field->setAccessibleDescription({});
    m_field = nullptr;
    QLabel::clear();
    hide();
}

} // namespace ui
