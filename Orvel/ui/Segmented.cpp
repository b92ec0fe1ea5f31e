#include "Segmented.h"

#include "MacTheme.h"
#include "Shapes.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

// A segment as assistive technology sees it: a push button that carries the selected state.
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(Segment* segment) : QAccessibleWidget(segment, QAccessible::Button) { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return segment()->accessibleName().isEmpty() ? segment()->text() : segment()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = segment()->isSelected();
        return state;
    }
    QStringList actionNames() const override { return QStringList {pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (segment()->isEnabled())
                segment()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    Segment* segment() const { return static_cast<Segment*>(widget()); }
};

QAccessibleInterface* segmentFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(Segment::staticMetaObject.className()) && object && object->isWidgetType())
        return new SegmentAccessible(static_cast<Segment*>(object));
    return nullptr;
}

} // namespace

Segment::Segment(MacTheme& theme, std::function<SegmentedLook(bool dark)> look, const QString& title, QWidget* parent)
    : StyledButton(theme, parent), m_look(std::move(look))
{
    static const bool installed = [] {
        QAccessible::installFactory(segmentFactory);
        return true;
    }();
    Q_UNUSED(installed);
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
