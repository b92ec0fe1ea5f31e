#include "MenuRowButton.h"

#include "Accessibility.h"
#include "MenuRow.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ui {

void MenuRowButtonStyle::drawHighlight(QPainter& painter, const QRectF& rect, const ButtonState& state)
{
    if (!state.enabled)
        return;
    const qreal opacity = state.press > 0 ? pressOpacity : (state.hover > 0 ? hoverOpacity : 0);
    if (opacity > 0)
        painter.fillRect(rect, primaryLabel(state.dark, opacity));
}

void MenuRowButtonStyle::draw(QPainter& painter, const QRectF& rect, const ButtonContent&, const ButtonState& state) const
{
    drawHighlight(painter, rect, state);
}

MenuRowButton::MenuRowButton(MacTheme& theme, MenuRow* row, const QString& shotName, QWidget* parent)
    : StyledButton(theme, parent), m_row(row)
{
    MenuRowButtonStyle style;
    style.shot = shotName;
    setButtonStyle(style);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    // The row only shows; the button takes the presses and hovering over all of it.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility(this, {row->title(), {}, {}});
}

QSize MenuRowButton::sizeHint() const
{
    return layout()->sizeHint();
}

QSize MenuRowButton::minimumSizeHint() const
{
    return layout()->minimumSize();
}

} // namespace ui
