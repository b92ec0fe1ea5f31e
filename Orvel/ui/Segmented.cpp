#include "Segmented.h"

#include "MacTheme.h"
#include "Shapes.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>

namespace ui {

namespace {

// A segment's drawing: its title, on the selected fill when selected; a plain button otherwise.
struct SegmentStyle final : ButtonStyle {
    SegmentedLook look;
    bool selected = false;

    QSizeF size(const ButtonContent&) const override { return look.segment; }
    QPainterPath focusShape(const QRectF& rect) const override { return continuousRoundedRect(rect, look.segmentRadius); }
    void draw(QPainter& painter, const QRectF& rect, const ButtonContent& content, const ButtonState& state) const override
    {
        if (state.press > 0)
            painter.setOpacity(painter.opacity() * kPlainPressedOpacity);
        if (selected)
            painter.fillPath(continuousRoundedRect(rect, look.segmentRadius), look.selectedFill);
        painter.setFont(selected ? look.selectedFont : look.font);
        painter.setPen(selected ? look.selectedText : look.text);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, content.text);
    }
};

} // namespace

Segment::Segment(MacTheme& theme, std::function<SegmentedLook(bool dark)> look, const QString& title, QWidget* parent)
    : StyledButton(theme, parent), m_look(std::move(look))
{
    setText(title);
    setSelected(false);
}

void Segment::setSelected(bool selected)
{
    m_selected = selected;
    setStyleFor([look = m_look, selected](bool dark) {
        auto style = std::make_shared<SegmentStyle>();
        style->look = look(dark);
        style->selected = selected;
        return style;
    });
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

Segmented::Segmented(MacTheme& theme, std::function<SegmentedLook(bool dark)> look, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_look(std::move(look))
{
    const SegmentedLook now = this->look();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(now.padding), int(now.padding), int(now.padding), int(now.padding));
    row->setSpacing(int(now.spacing));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty control is its padding alone.
    setMinimumSize(int(2 * now.padding), int(2 * now.padding));
}

SegmentedLook Segmented::look() const
{
    return m_look(m_theme && m_theme->isDark());
}

void Segmented::setSegments(const QStringList& titles)
{
    qDeleteAll(m_segments);
    m_segments.clear();
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new Segment(*m_theme, m_look, titles[i], this);
        layout()->addWidget(segment);
        connect(segment, &QAbstractButton::clicked, this, [this, i] { Q_EMIT chosen(i); });
        m_segments.append(segment);
    }
    setSelectedIndex(m_selected);
    updateGeometry();
}

void Segmented::setSelectedIndex(int index)
{
    m_selected = index;
    for (int i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i]->isSelected() != (i == index))
            m_segments[i]->setSelected(i == index);
    }
}

void Segmented::drawBackground(QPainter& painter, const QRectF& rect, const SegmentedLook& look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, look.radius), look.background);
    painter.restore();
}

void Segmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackground(painter, QRectF(rect()), look());
}

} // namespace ui
