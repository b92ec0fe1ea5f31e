#include "Symbols.h"

#include <Assets.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <cmath>

namespace ui {

namespace {

using Fill = Symbols::Fill;

const QRegularExpression& elementPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(<(path|circle|rect|line|polyline|polygon|ellipse)\b[^>]*/>)"));
    return pattern;
}

// The icon split into its drawing elements, with the svg head and tail around them.
struct Split {
    QString head;
    QStringList elements;
};

Split split(const QString& svg)
{
    Split result;
    const qsizetype open = svg.indexOf(QLatin1String("<svg"));
    const qsizetype headEnd = open < 0 ? -1 : svg.indexOf(QLatin1Char('>'), open);
    if (headEnd < 0)
        return result;
    result.head = svg.mid(open, headEnd - open + 1);
    auto it = elementPattern().globalMatch(svg, headEnd);
    while (it.hasNext())
        result.elements.append(it.next().captured(0));
    return result;
}

QByteArray compose(const QString& head, const QStringList& elements)
{
    return (head + elements.join(QLatin1Char('\n')) + QStringLiteral("</svg>")).toUtf8();
}

QString filled(const QString& element)
{
    // An element's own fill wins over the svg's fill="none".
    return QString(element).insert(element.indexOf(QLatin1Char(' ')), QStringLiteral(" fill=\"#000000\""));
}

// The index of the element with the largest bounds.
int largestElement(const Split& split)
{
    QStringList tagged;
    for (int i = 0; i < split.elements.size(); ++i)
        tagged.append(QString(split.elements[i]).insert(split.elements[i].indexOf(QLatin1Char(' ')),
                                                         QStringLiteral(" id=\"e%1\"").arg(i)));
    QSvgRenderer renderer(compose(split.head, tagged));
    int best = 0;
    qreal bestArea = -1;
    for (int i = 0; i < split.elements.size(); ++i) {
        const QRectF bounds = renderer.boundsOnElement(QStringLiteral("e%1").arg(i));
        if (bounds.width() * bounds.height() > bestArea)
            bestArea = bounds.width() * bounds.height(), best = i;
    }
    return best;
}

} // namespace

const QList<Symbols::Mapping>& Symbols::mappings()
{
    static const QList<Mapping> table = {
        {"xmark", "x", Fill::outline},
        {"xmark.circle", "circle-x", Fill::outline},
        {"xmark.circle.fill", "circle-x", Fill::largestCutOut},
        {"xmark.octagon", "octagon-x", Fill::outline},
        {"checkmark", "check", Fill::outline},
        {"checkmark.circle", "circle-check", Fill::outline},
        {"checkmark.shield", "shield-check", Fill::outline},
        {"chevron.left", "chevron-left", Fill::outline},
        {"chevron.right", "chevron-right", Fill::outline},
        {"chevron.up", "chevron-up", Fill::outline},
        {"chevron.down", "chevron-down", Fill::outline},
        {"arrow.up", "arrow-up", Fill::outline},
        {"arrow.down", "arrow-down", Fill::outline},
        {"arrow.up.right", "arrow-up-right", Fill::outline},
        {"arrow.clockwise", "rotate-cw", Fill::outline},
        {"arrow.right.square", "square-arrow-right", Fill::outline},
        {"arrow.down.left.arrow.up.right", "maximize-2", Fill::outline},
        {"rectangle.portrait.and.arrow.right", "log-out", Fill::outline},
        {"globe", "globe", Fill::outline},
        {"globe.europe.africa", "earth", Fill::outline},
        {"heart", "heart", Fill::outline},
        {"heart.fill", "heart", Fill::all},
        {"clock", "clock", Fill::outline},
        {"magnifyingglass", "search", Fill::outline},
        {"key", "key", Fill::outline},
        {"key.fill", "key", Fill::largest},
        {"atom", "atom", Fill::outline},
        {"network", "network", Fill::outline},
        {"wifi", "wifi", Fill::outline},
        {"macwindow", "app-window-mac", Fill::outline},
        {"power", "power", Fill::outline},
        {"shield", "shield", Fill::outline},
        {"shield.fill", "shield", Fill::all},
        {"shield.lefthalf.filled", "shield-half", Fill::outline},
        {"lock", "lock", Fill::outline},
        {"lock.fill", "lock", Fill::largest},
        {"lock.open", "lock-open", Fill::outline},
        {"lock.shield", "shield-lock", Fill::outline},
        {"creditcard", "credit-card", Fill::outline},
        {"desktopcomputer", "monitor", Fill::outline},
        {"pc", "monitor", Fill::outline},
        {"iphone", "smartphone", Fill::outline},
        {"candybarphone", "smartphone", Fill::outline},
        {"appletv", "tv-minimal", Fill::outline},
        {"tv", "tv", Fill::outline},
        {"tv.and.mediabox", "tv", Fill::outline},
        {"visionpro", "glasses", Fill::outline},
        {"terminal", "terminal", Fill::outline},
        {"wifi.router", "router", Fill::outline},
        {"server.rack", "server", Fill::outline},
        {"cylinder.split.1x2.fill", "database", Fill::outline},
        {"ellipsis", "ellipsis", Fill::outline},
        {"envelope", "mail", Fill::outline},
        {"moon", "moon", Fill::outline},
        {"message", "message-circle", Fill::outline},
        {"paperplane", "send", Fill::outline},
        {"person", "user", Fill::outline},
        {"envelope.fill", "mail", Fill::largestCutOut},
        {"plus", "plus", Fill::outline},
        {"square.and.pencil", "square-pen", Fill::outline},
        {"square.on.square", "copy", Fill::outline},
        {"person.fill", "user", Fill::all},
        {"person.text.rectangle", "id-card", Fill::outline},
        {"gearshape.2", "cog", Fill::outline},
        {"bell", "bell", Fill::outline},
        {"exclamationmark.circle", "circle-alert", Fill::outline},
        {"exclamationmark.triangle.fill", "triangle-alert", Fill::largestCutOut},
        {"exclamationmark", "exclamation-mark", Fill::outline},
        {"link", "link", Fill::outline},
        {"ladybug.fill", "bug", Fill::outline},
        {"ant.fill", "bug", Fill::outline},
        {"bubble.left.fill", "message-circle", Fill::all},
        {"play.fill", "play", Fill::all},
        {"music.note", "music", Fill::outline},
        {"speaker.wave.2", "volume-2", Fill::outline},
        {"line.3.horizontal", "menu", Fill::outline},
        {"location.circle", "locate", Fill::outline},
        {"menubar.rectangle", "panel-top", Fill::outline},
    };
    return table;
}

namespace {

const Symbols::Mapping* find(const QString& name)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> map;
        for (int i = 0; i < Symbols::mappings().size(); ++i)
            map.insert(QLatin1String(Symbols::mappings()[i].name), i);
        return map;
    }();
    const auto it = index.constFind(name);
    return it == index.cend() ? nullptr : &Symbols::mappings()[*it];
}

} // namespace

Symbols::Prepared Symbols::prepare(const QByteArray& icon, Fill fill)
{
    const QString svg = QString::fromUtf8(icon).replace(QLatin1String("currentColor"), QLatin1String("#000000"));
    const Split pieces = split(svg);
    if (fill == Fill::outline || pieces.elements.isEmpty())
        return {svg.toUtf8(), {}};
    QStringList drawn = pieces.elements;
    QStringList cut;
    const int largest = largestElement(pieces);
    for (int i = 0; i < drawn.size(); ++i) {
        if (fill == Fill::all || i == largest)
            drawn[i] = filled(drawn[i]);
    }
    if (fill == Fill::largestCutOut) {
        for (int i = int(drawn.size()) - 1; i >= 0; --i) {
            if (i != largest)
                cut.prepend(drawn.takeAt(i));
        }
    }
    return {compose(pieces.head, drawn), cut.isEmpty() ? QByteArray() : compose(pieces.head, cut)};
}

Symbols& Symbols::shared()
{
    static Symbols registry(design::Assets::symbolsDirectory());
    return registry;
}

Symbols::Symbols(const QString& folder) : m_folder(folder) { }

QString Symbols::iconName(const QString& name)
{
    const Mapping* mapping = find(name);
    return mapping ? QLatin1String(mapping->icon) : QString();
}

const Symbols::Parts* Symbols::parts(const QString& name) const
{
    if (const auto it = m_parts.constFind(name); it != m_parts.cend())
        return it->filled.isNull() ? nullptr : &*it;
    Parts parts;
    if (const Mapping* mapping = find(name)) {
        QFile file(QDir(m_folder).filePath(QLatin1String(mapping->icon) + QStringLiteral(".svg")));
        if (file.open(QIODevice::ReadOnly)) {
            const Prepared prepared = prepare(file.readAll(), mapping->fill);
            parts.filled = design::SvgArtwork::fromData(prepared.drawn);
            if (!prepared.cut.isEmpty())
                parts.cut = design::SvgArtwork::fromData(prepared.cut);
        }
    }
    const auto it = m_parts.insert(name, parts);
    return it->filled.isNull() ? nullptr : &*it;
}

bool Symbols::has(const QString& name) const
{
    return parts(name) != nullptr;
}

QImage Symbols::image(const QString& name, const QSizeF& size, qreal devicePixelRatio, const QColor& color) const
{
    const Parts* p = parts(name);
    if (!p)
        return {};
    QImage picture = p->filled.image(size, devicePixelRatio, color);
    if (!p->cut.isNull()) {
        picture = picture.copy();
        picture.setDevicePixelRatio(devicePixelRatio);
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        const QImage marks = p->cut.image(size, devicePixelRatio, Qt::black);
        painter.drawImage(QPointF(0, 0), marks);
    }
    return picture;
}

void Symbols::draw(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) const
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage picture = image(name, rect.size(), dpr, color);
    if (picture.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, std::max<qreal>(1, rect.width() / 12)));
        painter.setBrush(Qt::NoBrush);
        const qreal side = std::min(rect.width(), rect.height()) * 0.7;
        painter.drawEllipse(QRectF(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side)));
        painter.restore();
        return;
    }
    const QSizeF drawn = picture.deviceIndependentSize();
    painter.drawImage(QRectF(rect.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), picture);
}

} // namespace ui
