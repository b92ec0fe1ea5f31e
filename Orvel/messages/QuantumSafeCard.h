#pragma once

#include <Taxonomy.h>

#include <QColor>
#include <QWidget>

#include <functional>

class AppModel;
class MacTheme;
class QLabel;
class QPainter;

namespace ui {
class BrandSwitch;
}

// The quantum-safe option as a card: the atom tile, the label and the option's switch, locked
// (with a note) while a connection is being made or is up. A flip by the user is recorded with the
// card's source for the model's report, and turning the option on asks for confetti.
class QuantumSafeCard final : public QWidget {
    Q_OBJECT
public:
    // The colours the card is drawn in; the caller's page chooses them.
    struct Colors {
        QColor ink;       // the label
        QColor secondary; // the locked note
        QColor card;      // the fill
        QColor line;      // the border
        friend bool operator==(const Colors&, const Colors&) = default;
    };

    static constexpr qreal kRadius = 20;
    static constexpr int kOuterInset = 24; // room on both sides of the card

    QuantumSafeCard(AppModel& model, MacTheme& theme, analytics::AnalyticsQuantumSafeSource source, Colors colors,
                    std::function<void()> onConfetti, QWidget* parent = nullptr);

    void setColors(const Colors& colors);
    bool isLocked() const;
    ui::BrandSwitch* toggle() const { return m_switch; }
    QLabel* note() const { return m_note; }

    // A card's surface: the rounded rectangle filled, its 1-point border inside the edge.
    static void drawSurface(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& line);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void write(bool on);
    void follow();

    AppModel& m_model;
    analytics::AnalyticsQuantumSafeSource m_source;
    Colors m_colors;
    std::function<void()> m_onConfetti;
    QLabel* m_label;
    ui::BrandSwitch* m_switch;
    QLabel* m_note;
};
