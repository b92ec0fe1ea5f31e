#pragma once

#include "BreachHero.h"
#include "BreachPalette.h"
#include "BreachReport.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class BreachRadar;
class BreachScannerPageState;
class MacTheme;

// The ring of the hero: a hairline circle, the progress arc from the top clockwise, and the
// number and its label in the middle, or the radar while a check runs. Read as one element.
class BreachHeroRing : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSide = 144;
    static constexpr qreal kLineWidth = 9;
    static constexpr qreal kPadding = 6;

    BreachHeroRing(const BreachHero& hero, bool checking, const BreachPalette& palette, QWidget* parent = nullptr);

    // The circle, the arc and (unless checking) the number and label, in the square of side kSide.
    static void draw(QPainter& painter, const QRectF& square, const BreachHero& hero, bool checking, const BreachPalette& palette);
    // The number's font: Oswald Light 54, or the system font for the ellipsis, shrunk (to half at
    // most) so the number fits the width.
    static QFont numberFont(const QString& number, qreal width);

    BreachRadar* radar() const { return m_radar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BreachHero m_hero;
    bool m_checking;
    BreachPalette m_palette;
    BreachRadar* m_radar = nullptr;
};

// The first block of the breach page: ring, status word, address or count line, the one action
// that fits (switch on, or check now), the schedule line and the meta line.
class BreachHeroBlock : public QWidget {
    Q_OBJECT
public:
    // report: the report the page shows; focused: scoped to one open address.
    BreachHeroBlock(const BreachReport& report, bool focused, BreachScannerPageState& state, MacTheme& theme,
                    const BreachPalette& palette, QWidget* parent = nullptr);

    const BreachHero& hero() const { return m_hero; }
    BreachHeroRing* ring() const { return m_ring; }

private:
    BreachHero m_hero;
    BreachHeroRing* m_ring;
};
