#include "LoginFieldChrome.h"

#include "MacTheme.h"
#include "ui/Shapes.h"

#include <QHBoxLayout>
#include <QPainter>

LoginFieldChrome::LoginFieldChrome(QWidget* content, std::optional<int> height, QWidget* parent)
    : QWidget(parent), m_content(content)
{
    setFixedSize(kWidth, height.value_or(kDefaultHeight));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, 0, kPadding, 0);
    layout->addWidget(content);
    QPalette palette = content->palette();
    for (auto role : {QPalette::Text, QPalette::WindowText})
        palette.setColor(role, MacTheme::charcoal());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, MacTheme::ash());
    palette.setColor(QPalette::HighlightedText, MacTheme::charcoal());
    content->setPalette(palette);
    content->setAutoFillBackground(false);
}

void LoginFieldChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ui::capsule(QRectF(rect())), MacTheme::paper());
}
