#include "ConfettiBurst.h"

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

class Draw {
public:
    explicit Draw(QRandomGenerator& generator) : m_generator(generator) { }

    // Uniform in [a, b].
    double operator()(double a, double b) { return a + (b - a) * m_generator.generateDouble(); }
    bool coin() { return m_generator.bounded(2) == 1; }
    int index(int count) { return int(m_generator.bounded(count)); }

private:
    QRandomGenerator& m_generator;
};

void fillCommon(ConfettiBurst::Piece& piece, qreal scale, Draw& u)
{
    if (u.coin()) {
        piece.shape = ConfettiBurst::Shape::dot;
        const double a = u(6, 9) * scale;
        piece.size = QSizeF(a, a);
    } else {
        piece.shape = ConfettiBurst::Shape::strip;
        const double width = u(3, 4) * scale;
        piece.size = QSizeF(width, u(9, 13) * scale);
    }
    piece.color = u.index(4);
    piece.sway = u(5, 16) * scale;
    piece.swayRate = u(2.5, 5.5);
    piece.swayPhase = u(0, kTwoPi);
    piece.angle = u(0, kTwoPi);
    piece.spinRate = u(1.5, 6);
    if (u.coin())
        piece.spinRate = -piece.spinRate;
    piece.flipPhase = u(0, kTwoPi);
    piece.flipRate = u(4, 11);
}

} // namespace

ConfettiBurst::Pose ConfettiBurst::Piece::pose(double t) const
{
    const double e = std::max(0.0, t - delay);
    const double q = std::exp(-drag * e);
    const double g = (1 - q) / drag;
    return {start.x() + velocity.x() * g + std::sin(swayRate * e + swayPhase) * (1 - q) * sway,
            start.y() + fallSpeed * e + (velocity.y() - fallSpeed) * g,
            angle + spinRate * (e + 3 * g),
            std::cos(flipPhase + flipRate * (e + 2 * g))};
}

bool ConfettiBurst::Piece::isOut(double t, qreal areaHeight) const
{
    return pose(t).y > areaHeight + std::max(size.width(), size.height());
}

ConfettiBurst::Counts ConfettiBurst::counts(qreal width, qreal height, qreal scale)
{
    double factor = width * height / (scale * scale * 390 * 844);
    if (!(factor > 1))
        factor = 1;
    else if (factor > 2.2)
        factor = 2.2;
    return {int(45 * factor), int(60 * factor)};
}

ConfettiBurst ConfettiBurst::make(qreal width, qreal height, qreal scale, QRandomGenerator* generator)
{
    Draw u(generator ? *generator : *QRandomGenerator::global());
    const Counts n = counts(width, height, scale);
    ConfettiBurst burst;
    burst.m_size = QSizeF(width, height);
    burst.m_pieces.reserve(n.total());

    const QPointF target(0.5 * width, -0.15 * height);
    for (const int side : {-1, 1}) {
        for (int i = 0; i < n.perSide; ++i) {
            Piece piece;
            const double beyond = u(10 * scale, 0.25 * width + 10 * scale);
            piece.start = QPointF(side < 0 ? -beyond : width + beyond, u(0.84, 0.96) * height);
            const QPointF toTarget = target - piece.start;
            const double theta = std::atan2(toTarget.y(), toTarget.x()) + u(-0.1, 0.1);
            const double distance = std::hypot(toTarget.x(), toTarget.y());
            const double k = u(0.45, 1.0);
            piece.delay = u(0, 0.1);
            piece.drag = u(3.2, 4.4);
            // The velocity alone would carry the piece k times the distance before it dies away.
            piece.velocity = QPointF(std::cos(theta), std::sin(theta)) * distance * k * piece.drag;
            piece.fallSpeed = u(0.85, 1.15) * 290 * height / 844;
            fillCommon(piece, scale, u);
            burst.m_pieces.append(piece);
        }
    }
    for (int i = 0; i < n.rain; ++i) {
        Piece piece;
        piece.start = QPointF(u(0, width), -u(0.1, 0.35) * height);
        const double f = u(0.85, 1.15);
        piece.fallSpeed = f * 380 * height / 844;
        piece.velocity = QPointF(u(-40, 40), piece.fallSpeed);
        piece.delay = 0;
        piece.drag = u(3.2, 4.4);
        fillCommon(piece, scale, u);
        burst.m_pieces.append(piece);
    }
    return burst;
}

const std::array<ConfettiBurst::Colors, 4>& ConfettiBurst::palette()
{
    static const std::array<Colors, 4> colors = [] {
        std::array<Colors, 4> pairs;
        const QColor fronts[] = {QColor(86, 206, 107), QColor(205, 137, 208), QColor(30, 154, 255), QColor(255, 135, 36)};
        for (size_t i = 0; i < pairs.size(); ++i) {
            const QColor& front = fronts[i];
            pairs[i] = {front, QColor::fromRgbF(front.redF() * 0.75f, front.greenF() * 0.75f, front.blueF() * 0.75f)};
        }
        return pairs;
    }();
    return colors;
}

double ConfettiBurst::fallTime() const
{
    double t = 0;
    for (;;) {
        const bool allOut = std::all_of(m_pieces.cbegin(), m_pieces.cend(),
                                        [&](const Piece& piece) { return piece.isOut(t, m_size.height()); });
        if (allOut)
            return t;
        // Steps of 0.1 summed, so the last scan is the first at or past 7 s: about 7.1 s.
        t += 0.1;
        if (!(t < 7))
            return t;
    }
}

void ConfettiBurst::draw(QPainter& painter, double t) const
{
    const auto& colors = palette();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QTransform base = painter.transform();
    for (const Piece& piece : m_pieces) {
        const Pose pose = piece.pose(t);
        qreal flip = pose.flip;
        if (std::abs(flip) < kMinimumFlip)
            flip = flip < 0 ? -kMinimumFlip : kMinimumFlip;
        QTransform transform = base;
        transform.translate(pose.x, pose.y);
        transform.rotateRadians(pose.rotation);
        transform.scale(1, flip);
        painter.setTransform(transform);
        const Colors& pair = colors[size_t(std::clamp(piece.color, 0, 3))];
        painter.setBrush(pose.flip < 0 ? pair.back : pair.front);
        const QSizeF& size = piece.size;
        // Half the smaller side as corner radius: dots come out round, strips as bars with round ends.
        const qreal radius = std::min(size.width(), size.height()) / 2;
        painter.drawRoundedRect(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), radius, radius);
    }
    painter.restore();
}

} // namespace ui
