#pragma once

#include <QBoxLayout>
#include <QMargins>
#include <QWidget>

#include <initializer_list>
#include <optional>

namespace ui {

// Space between the items of a stack when none is given.
constexpr int kDefaultSpacing = 8;

// One entry of a stack: a widget (with its own cross-axis alignment when it has one), a nested
// layout, a spacer that takes the free space (never less than its minimum) or a fixed gap added
// to the spacing. Without spacers or expanding items, a stack keeps its items together, centred.
class StackItem {
public:
    StackItem(QWidget* widget, Qt::Alignment alignment = {}, int stretch = 0)
        : m_widget(widget), m_alignment(alignment), m_stretch(stretch) { }
    StackItem(QLayout* layout, int stretch = 0) : m_layout(layout), m_stretch(stretch) { }

    static StackItem spacer(int minLength = 0);
    static StackItem gap(int length);

    void addTo(QBoxLayout* layout, Qt::Alignment crossAlignment) const;

private:
    StackItem() = default;
    enum class Kind { widget, layout, spacer, gap };
    Kind kind() const;

    QWidget* m_widget = nullptr;
    QLayout* m_layout = nullptr;
    Qt::Alignment m_alignment;
    int m_stretch = 0;
    int m_length = -1; // spacer minimum or gap length
    bool m_isGap = false;
};

// Items top to bottom; alignment places each item across the stack (left, centre or right).
QVBoxLayout* vstack(std::initializer_list<StackItem> items, int spacing = kDefaultSpacing,
                    Qt::Alignment alignment = Qt::AlignHCenter);
// Items left to right; alignment places each item across the stack (top, centre or bottom).
QHBoxLayout* hstack(std::initializer_list<StackItem> items, int spacing = kDefaultSpacing,
                    Qt::Alignment alignment = Qt::AlignVCenter);

// A plain transparent widget holding the layout, with no margins of its own.
QWidget* container(QLayout* layout, QWidget* parent = nullptr);
// Padding around a layout's items.
void pad(QLayout* layout, const QMargins& margins);
void pad(QLayout* layout, int all);
// Fixed frame sizes; an axis left out keeps its own sizing.
void frame(QWidget* widget, std::optional<int> width, std::optional<int> height);
// Lets the widget take all the room offered along the given axes (call it before adding the
// widget to a stack, which reads it to let the widget fill the stack's width or height).
void expand(QWidget* widget, Qt::Orientations orientations = Qt::Horizontal | Qt::Vertical);
// Keeps the widget at its ideal size along both axes.
void fixedSize(QWidget* widget);

} // namespace ui
