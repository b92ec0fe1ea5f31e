#pragma once

#include "StyledButton.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class MacTheme;

namespace ui {

// How a segmented control looks in one scheme.
struct SegmentedLook {
    QSizeF segment {24, 22};
    qreal spacing = 2;
    qreal padding = 2;
    qreal radius = 8;        // the background's continuous corners
    qreal segmentRadius = 6; // the selected segment's continuous corners
    QColor background;
    QColor selectedFill;
    QColor selectedText;
    QColor text;
    QFont font;
    QFont selectedFont;
};

// One segment: a plain button showing its title on the selected fill when selected. Assistive
// technology sees a push button named by its title, with the selected state on the chosen one.
class Segment : public StyledButton {
    Q_OBJECT
public:
    Segment(MacTheme& theme, std::function<SegmentedLook(bool dark)> look, const QString& title, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    std::function<SegmentedLook(bool dark)> m_look;
    bool m_selected = false;
};

// A row of segments on a rounded background, one of them selected. Choosing a segment (click,
// or Space or Return once Tab has reached it) reports it, also when it is already selected;
// the owner decides what is selected.
class Segmented : public QWidget {
    Q_OBJECT
public:
    Segmented(MacTheme& theme, std::function<SegmentedLook(bool dark)> look, QWidget* parent = nullptr);

    void setSegments(const QStringList& titles);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    int count() const { return int(m_segments.size()); }
    Segment* segment(int index) const { return m_segments.value(index); }

    // Draws the background of the control in rect.
    static void drawBackground(QPainter& painter, const QRectF& rect, const SegmentedLook& look);

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SegmentedLook look() const;

    QPointer<MacTheme> m_theme;
    std::function<SegmentedLook(bool dark)> m_look;
    QList<Segment*> m_segments;
    int m_selected = -1;
};

} // namespace ui
