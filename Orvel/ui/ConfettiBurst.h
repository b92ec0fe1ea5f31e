#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <array>

class QPainter;
class QRandomGenerator;

namespace ui {

// One confetti shot's pieces: two bursts from beyond the lower corners toward a point above the
// top centre, and a rain from above the top. Pieces are drawn at random once; after that every
// piece follows a closed-form path, so any frame follows from the elapsed time alone and the same
// burst draws the same picture at the same time on every run. Points, seconds, radians; y grows
// downward.
class ConfettiBurst {
public:
    enum class Shape { dot, strip };

    struct Pose {
        qreal x = 0;
        qreal y = 0;
        qreal rotation = 0;
        qreal flip = 1; // cosine of the flip: negative shows the back face
    };

    struct Piece {
        Shape shape = Shape::dot;
        QSizeF size;
        int color = 0; // index into palette()
        QPointF start;
        QPointF velocity; // points per second, dying away at the drag rate
        qreal delay = 0;
        qreal drag = 0;
        qreal fallSpeed = 0; // terminal downward speed
        qreal sway = 0;
        qreal swayRate = 0;
        qreal swayPhase = 0;
        qreal angle = 0;
        qreal spinRate = 0;
        qreal flipPhase = 0;
        qreal flipRate = 0;

        Pose pose(double t) const;
        // Below the area's bottom by more than its own larger side.
        bool isOut(double t, qreal areaHeight) const;
    };

    struct Colors {
        QColor front;
        QColor back;
    };

    // Pieces per side and of the rain for an area and size scale: 45 and 60 times the area
    // factor (the area over 390 x 844 at that scale, held between 1 and 2.2), truncated.
    struct Counts {
        int perSide = 0;
        int rain = 0;
        int total() const { return 2 * perSide + rain; }
    };
    static Counts counts(qreal width, qreal height, qreal scale);

    ConfettiBurst() = default;
    ConfettiBurst(QSizeF size, QList<Piece> pieces) : m_size(size), m_pieces(std::move(pieces)) { }

    // A new random burst for an area (non-negative, finite) and a size scale; pieces are listed
    // left side, right side, rain. The generator defaults to the system's.
    static ConfettiBurst make(qreal width, qreal height, qreal scale, QRandomGenerator* generator = nullptr);

    // The four colour pairs: front colours, and backs at three quarters of each channel.
    static const std::array<Colors, 4>& palette();

    QSizeF size() const { return m_size; }
    const QList<Piece>& pieces() const { return m_pieces; }

    // Seconds until every piece has fallen out of the area, in steps of 0.1 s and no later than
    // the first step at or past 7 s (about 7.1 s); 0 for a burst without pieces.
    double fallTime() const;

    // Draws the pieces at time t after the shot's start, in list order (later pieces on top).
    void draw(QPainter& painter, double t) const;

    // A piece whose flip is closer to zero than this is drawn this thin, so it never vanishes.
    static constexpr qreal kMinimumFlip = 0.08;

private:
    QSizeF m_size;
    QList<Piece> m_pieces;
};

} // namespace ui
