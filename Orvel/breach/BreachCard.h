#pragma once

#include "BreachPalette.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace ui {
class FitLabel;
}

// The rounded container of every section of the breach views: an optional title over the
// content, on the surface colour with a 1-point hairline just inside its edge. It takes the whole
// width it is offered and sets its content from the leading edge.
class BreachCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 24;
    static constexpr int kSpacing = 10;

    // padding: 18 points inside on the left and right; the content belongs to the card.
    BreachCard(const BreachPalette& palette, const std::optional<QString>& title, bool padding, QWidget* content,
               QWidget* parent = nullptr);

    // The margins around title and content.
    static QMargins margins(bool hasTitle, bool padding);

    ui::FitLabel* titleLabel() const { return m_title; }
    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BreachPalette m_palette;
    ui::FitLabel* m_title = nullptr;
    QWidget* m_content;
};
