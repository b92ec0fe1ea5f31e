#include "raster/RoundSegment.h"

#include "raster/PixelBlend.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr qreal kAll = std::numeric_limits<qreal>::infinity();

struct Span {
    qreal from = kAll;
    qreal to = -kAll;
    bool isEmpty() const { return !(from <= to); }
    bool contains(qreal y) const { return from <= y && y <= to; }
    void unite(Span other)
    {
        from = std::min(from, other.from);
        to = std::max(to, other.to);
    }
};

// The values of y with low <= k * y + m <= high; `inverse` is 1 / k.
Span solve(qreal k, qreal inverse, qreal m, qreal low, qreal high)
{
    if (k == 0)
        return low <= m && m <= high ? Span {-kAll, kAll} : Span {};
    const qreal y1 = (low - m) * inverse;
    const qreal y2 = (high - m) * inverse;
    return {std::min(y1, y2), std::max(y1, y2)};
}

// Disjoint spans in order; a span added joins those it overlaps.
class Spans {
public:
    void clear() { m_spans.clear(); }
    const std::vector<Span>& spans() const { return m_spans; }
    // The span holding y, if any.
    const Span* holding(qreal y) const
    {
        const auto it = std::lower_bound(m_spans.begin(), m_spans.end(), y, [](const Span& s, qreal v) { return s.to < v; });
        return it != m_spans.end() && it->from <= y ? &*it : nullptr;
    }
    void add(Span span)
    {
        auto first = std::lower_bound(m_spans.begin(), m_spans.end(), span.from, [](const Span& s, qreal y) { return s.to < y; });
        auto last = first;
        while (last != m_spans.end() && last->from <= span.to) {
            span.unite(*last);
            ++last;
        }
        if (first == last) {
            m_spans.insert(first, span);
        } else {
            *first = span;
            m_spans.erase(first + 1, last);
        }
    }

private:
    std::vector<Span> m_spans;
};

// An index kept within low...high (low for a value that is not a number).
int clampedIndex(qreal value, int low, int high)
{
    return int(std::min<qreal>(high, std::max<qreal>(low, value)));
}

// Source over: the premultiplied colour with a coverage of 0...255 over the pixel.
void blend(quint32& pixel, quint32 color, quint32 coverage)
{
    const quint32 source = coverage >= 255 ? color : PixelBlend::multiplied(color, coverage);
    pixel = source + PixelBlend::multiplied(pixel, 255 - qAlpha(source));
}

// A segment made ready to be crossed by lines of one x (in its own frame: columns as they are,
// rows with x and y swapped).
struct Piece {
    QPointF a;
    QPointF b;
    qreal dx;
    qreal dy;
    qreal inverseDx;
    qreal inverseDy;
    qreal length;
    qreal inverseSquare; // 1 / length^2, or 0 for a point
    qreal radius;
    qreal left; // the lines it reaches, its outer ramp included
    qreal right;
    // A disc holding it and its outer ramp: what a line meets of it lies within what it meets of the disc.
    QPointF middle;
    qreal reachSquare;

    Piece(QPointF from, QPointF to, qreal r)
        : a(from)
        , b(to)
        , dx(to.x() - from.x())
        , dy(to.y() - from.y())
        , inverseDx(dx != 0 ? 1 / dx : 0)
        , inverseDy(dy != 0 ? 1 / dy : 0)
        , length(std::sqrt(dx * dx + dy * dy))
        , inverseSquare(length > 0 ? 1 / (length * length) : 0)
        , radius(r)
        , left(std::min(a.x(), b.x()) - radius - 0.5)
        , right(std::max(a.x(), b.x()) + radius + 0.5)
        , middle((from + to) / 2)
        , reachSquare((length / 2 + radius + 0.5) * (length / 2 + radius + 0.5))
    {
    }

    // Whether the line at x misses the disc holding it, or meets it within one of the spans.
    bool hiddenBy(qreal x, const Spans& spans) const
    {
        const qreal off = x - middle.x();
        const qreal halfSquare = reachSquare - off * off;
        if (halfSquare <= 0)
            return true;
        const Span* span = spans.holding(middle.y());
        const qreal room = span ? std::min(middle.y() - span->from, span->to - middle.y()) : -1;
        return room >= 0 && halfSquare <= room * room;
    }

    // Where the line at x meets the points within half a pixel outside (`outer`) and inside
    // (`inner`) its edge: the two end discs and the straight band between them. The inner span
    // lies within the outer one, so it is worked out only where the outer one is met.
    void cross(qreal x, Span& outer, Span& inner) const
    {
        const auto disc = [x](QPointF centre, qreal r, Span& span) {
            const qreal off = x - centre.x();
            if (std::abs(off) <= r) {
                const qreal h = std::sqrt(r * r - off * off);
                span.unite({centre.y() - h, centre.y() + h});
            }
        };
        // Along: 0 <= (x - ax) dx + (y - ay) dy <= length^2; across: |(x - ax) dy - (y - ay) dx| <= r * length.
        const Span along = length > 0 ? solve(dy, inverseDy, (x - a.x()) * dx - a.y() * dy, 0, length * length) : Span {};
        const qreal m = (x - a.x()) * dy + a.y() * dx;
        const auto band = [&](qreal r, Span& span) {
            disc(a, r, span);
            disc(b, r, span);
            if (along.isEmpty())
                return;
            const Span across = solve(-dx, -inverseDx, m, -r * length, r * length);
            const Span both {std::max(along.from, across.from), std::min(along.to, across.to)};
            if (!both.isEmpty())
                span.unite(both);
        };
        band(radius + 0.5, outer);
        if (radius > 0.5 && !outer.isEmpty())
            band(radius - 0.5, inner);
    }

    qreal distance(qreal x, qreal y) const
    {
        const qreal t = std::clamp(((x - a.x()) * dx + (y - a.y()) * dy) * inverseSquare, 0.0, 1.0);
        const qreal ex = x - a.x() - t * dx;
        const qreal ey = y - a.y() - t * dy;
        return std::sqrt(ex * ex + ey * ey);
    }
};

} // namespace

void RoundSegment::paintUnion(QImage& layer, const QList<RoundSegment>& segments, quint32 color)
{
    if (segments.isEmpty())
        return;
    // Swept by lines across the shapes' longer side, so that a line meets few of the pieces: by
    // columns when they spread wider than tall, else by rows.
    qreal left = kAll, right = -kAll, top = kAll, bottom = -kAll;
    for (const RoundSegment& s : segments) {
        left = std::min({left, s.from.x(), s.to.x()});
        right = std::max({right, s.from.x(), s.to.x()});
        top = std::min({top, s.from.y(), s.to.y()});
        bottom = std::max({bottom, s.from.y(), s.to.y()});
    }
    const bool byRows = bottom - top > right - left;
    const auto frame = [byRows](QPointF p) { return byRows ? p.transposed() : p; };
    std::vector<Piece> pieces;
    pieces.reserve(segments.size());
    for (const RoundSegment& s : segments) {
        if (s.radius > 0)
            pieces.emplace_back(frame(s.from), frame(s.to), s.radius);
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& p, const Piece& q) { return p.left < q.left; });

    auto* const pixels = reinterpret_cast<quint32*>(layer.bits());
    const qsizetype stride = layer.bytesPerLine() / 4;
    const int lines = byRows ? layer.height() : layer.width();
    const int length = byRows ? layer.width() : layer.height();
    const qsizetype lineStep = byRows ? stride : 1;
    const qsizetype step = byRows ? 1 : stride;
    const bool opaque = qAlpha(color) == 255;
    std::vector<const Piece*> active;
    std::vector<std::pair<const Piece*, Span>> near;
    Spans edges;
    Spans cores;
    size_t next = 0;
    for (int line = pieces.empty() ? lines : clampedIndex(std::floor(pieces.front().left), 0, lines); line < lines; ++line) {
        const qreal x = line + 0.5;
        // The widest first: the narrower ones then often lie wholly within what is solid already.
        for (; next < pieces.size() && pieces[next].left <= x; ++next) {
            const auto at = std::lower_bound(active.begin(), active.end(), pieces[next].radius,
                                             [](const Piece* p, qreal r) { return p->radius > r; });
            active.insert(at, &pieces[next]);
        }
        std::erase_if(active, [x](const Piece* p) { return p->right < x; });
        if (active.empty() && next == pieces.size())
            break;
        near.clear();
        edges.clear();
        cores.clear();
        for (const Piece* piece : active) {
            if (piece->hiddenBy(x, cores))
                continue;
            Span outer;
            Span inner;
            piece->cross(x, outer, inner);
            if (outer.isEmpty())
                continue;
            near.emplace_back(piece, outer);
            edges.add(outer);
            if (!inner.isEmpty())
                cores.add(inner);
        }
        quint32* const base = pixels + line * lineStep;
        auto core = cores.spans().begin();
        for (const Span& edge : edges.spans()) {
            const int last = clampedIndex(std::floor(edge.to - 0.5), -1, length - 1);
            for (int at = clampedIndex(std::ceil(edge.from - 0.5), 0, length); at <= last;) {
                const qreal y = at + 0.5;
                while (core != cores.spans().end() && core->to < y)
                    ++core;
                if (core != cores.spans().end() && core->from <= y) {
                    // Solid up to the core's end.
                    const int end = std::min(last, clampedIndex(std::floor(core->to - 0.5), -1, length - 1));
                    if (opaque && step == 1) {
                        std::fill(base + at, base + end + 1, color);
                    } else {
                        for (int i = at; i <= end; ++i)
                            blend(base[i * step], color, 255);
                    }
                    at = end + 1;
                    continue;
                }
                qreal coverage = 0;
                for (const auto& [piece, reach] : near) {
                    if (reach.contains(y))
                        coverage = std::max(coverage, piece->radius + 0.5 - piece->distance(x, y));
                }
                if (coverage > 0)
                    blend(base[at * step], color, quint32(std::min(coverage, 1.0) * 255 + 0.5));
                ++at;
            }
        }
    }
}
