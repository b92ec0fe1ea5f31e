/*
 * Picks the icon for the connection state and gives it to the sink and to iconChanged. State
 * changes, activation and colour scheme changes all lead to refreshIcon, which shows the plain
 * icon or the cached status icon, or else starts makeStatusIcon. There a pool thread finds the
 * ring, paints over it and scales the result; back on this thread the watcher stores the icon and
 * refreshes again. The static image functions use no members, so they can run on the pool beside
 * the controller.
 */
#include "DockIconController.h"

#include <DesktopSettings.h>

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

const QColor& DockIconController::ringRimColor()
{
    static const QColor color(230, 147, 147);
    return color;
}

const QColor& DockIconController::ringBandColor()
{
    static const QColor color(237, 183, 183);
    return color;
}

DockIconController::DockIconController(QIcon appIcon, IconSink sink, QObject* parent, PlainImage plainImage)
    : QObject(parent)
    , m_appIcon(appIcon.isNull() ? QGuiApplication::windowIcon() : std::move(appIcon))
    , m_sink(sink ? std::move(sink) : IconSink([](const QIcon& icon) { QGuiApplication::setWindowIcon(icon); }))
    , m_plainImage(std::move(plainImage))
{
    // The application becoming active refreshes at once; a change of the desktop's appearance
    // refreshes in a later turn, once the change has settled.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshIcon();
    });
    QObject::connect(&design::DesktopSettings::shared(), &design::DesktopSettings::colorSchemeChanged, this, [this] {
            m_statusIcon.reset();
            // A status icon still being made for the old appearance no longer matches this number
            // and is dropped when it arrives.
            ++m_statusGeneration;
            refreshIcon();
        }, Qt::QueuedConnection);
}

DockIconController::~DockIconController() = default;

void DockIconController::setState(ConnectionState state)
{
    // The first call passes even when it repeats the initial disconnected value, so that an icon
    // is shown for it.
    if (m_hasState && state == m_state)
        return;
    m_hasState = true;
    m_state = state;
    refreshIcon();
}

void DockIconController::refreshIcon()
{
    if (m_state == ConnectionState::connected || m_appIcon.isNull())
        show(m_appIcon);
    else if (m_statusIcon)
        show(*m_statusIcon);
    else
        makeStatusIcon();
}

void DockIconController::show(const QIcon& icon)
{
    m_sink(icon);
    Q_EMIT iconChanged(icon);
}

void DockIconController::makeStatusIcon()
{
    // One job at a time: a refresh that comes meanwhile is made good by the one at the job's end,
    // which reads the state as it is then.
    if (m_making)
        return;
    m_making = true;
    const quint64 generation = m_statusGeneration;
    // The ring is found and painted aside, and so is the plain picture when it comes from a file;
    // the icon engine's pixmaps are for this thread only.
    const QImage icon = m_plainImage ? QImage() : m_appIcon.pixmap(statusIconSide, statusIconSide).toImage();
    auto* watcher = new QFutureWatcher<QList<QImage>>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Cleared before the refresh below, which for an outdated result has to come back into
        // makeStatusIcon and start a new job.
        m_making = false;
        if (generation != m_statusGeneration) {
            refreshIcon();
            return;
        }
        const QList<QImage> sizes = watcher->future().takeResult();
        QIcon status;
        for (const QImage& size : sizes)
            status.addPixmap(QPixmap::fromImage(size));
        // Without a ring the list is empty and the plain icon is cached in its place, so the
        // search is not repeated at every refresh.
        m_statusIcon = status.isNull() ? m_appIcon : status;
        refreshIcon();
    });
    // The job works on copies and does not capture the controller, which may be destroyed before
    // the job ends.
    watcher->setFuture(QtConcurrent::run([icon, plainImage = m_plainImage] {
        return windowIconSizes(statusImage(plainImage ? plainImage(statusIconSide) : icon));
    }));
}

QList<QImage> DockIconController::windowIconSizes(const QImage& status)
{
    // A window icon goes to the display server in every size it has, uncompressed: the full side
    // alone is a megabyte each time the state changes, more than any desktop shows.
    QList<QImage> sizes;
    if (status.isNull())
        return sizes;
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        sizes.append(status.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return sizes;
}

QImage DockIconController::statusImage(const QImage& icon)
{
    const std::optional<RingGeometry> ring = ringGeometry(icon);
    // The null image becomes an empty list in windowIconSizes, and that in turn the plain icon.
    if (!ring)
        return {};
    QImage image(statusIconSide, statusIconSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawStatusIcon(painter, icon, QRectF(0, 0, statusIconSide, statusIconSide), *ring, statusIconSide);
    return image;
}

bool DockIconController::isRingGreen(const QColor& color)
{
    if (!color.isValid())
        return false;
    // In double precision from the 16-bit components, so a limit like alpha 0.8 is met exactly.
    const QRgba64 c = color.rgba64();
    const double alpha = c.alpha() / 65535.0;
    const double red = c.red() / 65535.0;
    const double green = c.green() / 65535.0;
    const double blue = c.blue() / 65535.0;
    // The limits themselves do not pass: alpha 204 of 255 is exactly 0.8 and fails, 205 passes.
    // Greys fail because their differences are zero, while an opaque (60, 180, 110) passes with
    // about 0.47 over red and 0.27 over blue.
    return alpha > 0.8 && green - red > 0.15 && green - blue > 0.06;
}

// Looks at the middle row and the middle column only, walking in from both ends to the ring's
// outer edges. The four points count as a ring only if they fit a circle of plausible size near
// the icon's centre.
std::optional<DockIconController::RingGeometry> DockIconController::ringGeometry(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Not premultiplied, so the colour test sees the colours as drawn.
    QImage bitmap(analysisSide, analysisSide, QImage::Format_ARGB32);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        if (!painter.isActive())
            return std::nullopt;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, analysisSide, analysisSide), image);
    }
    constexpr int middle = analysisSide / 2;

    // The first green pixel walking from one end of the middle row or column to the other.
    const int last = analysisSide - 1;
    auto firstGreen = [&bitmap](bool alongRow, int from, int to) {
        const int step = from <= to ? 1 : -1;
        // Stops one step past the end, so the end pixel itself is tested in either direction.
        for (int i = from; i != to + step; i += step) {
            if (isRingGreen(alongRow ? bitmap.pixelColor(i, middle) : bitmap.pixelColor(middle, i)))
                return i;
        }
        return -1;
    };
    const int left = firstGreen(true, 0, last);
    if (left < 0)
        return std::nullopt;
    // Needs no check of its own: the walk from the left found a green pixel in this row, so this
    // one meets one too.
    const int right = firstGreen(true, last, 0);
    const int top = firstGreen(false, 0, last);
    if (top < 0)
        return std::nullopt;
    const int bottom = firstGreen(false, last, 0);

    // Both edge pixels belong to the ring, hence the added 1. With left 48, right 207, top 50 and
    // bottom 209 both lengths are 160, so the diameter is 0.625, the centre is (0.5, about 0.492)
    // and the radius is 0.3125.
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    if (std::abs(width - height) > 3)
        return std::nullopt;
    const double diameter = (width + height) / 2.0 / analysisSide;
    if (diameter < 0.3 || diameter > 0.8)
        return std::nullopt;
    const double centerX = (left + right + 1) / 2.0 / analysisSide;
    const double centerY = 1.0 - (top + bottom + 1) / 2.0 / analysisSide;
    if (std::abs(centerX - 0.5) >= 0.05 || std::abs(centerY - 0.5) >= 0.05)
        return std::nullopt;
    return RingGeometry {centerX, centerY, diameter / 2};
}

bool DockIconController::drawStatusIcon(QPainter& painter, const QImage& image, const QRectF& rect,
                                        const RingGeometry& ring, double side)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image);
    // The geometry's y grows upwards; the painter's grows downwards.
    const QPointF center(rect.left() + ring.centerX * side, rect.top() + rect.height() - ring.centerY * side);
    // The rim reaches half a unit past the ring on both sides, over its blended green edges. For
    // radius 0.3125 and side 512 the circles have radii of 160.5 (outer), about 128.4 (inner) and
    // 154.1 (band).
    const double outer = ring.radius * side + 0.5;
    const double inner = innerRadiusFactor * ring.radius * side - 0.5;
    const double band = bandOuterRadiusFactor * ring.radius * side;
    auto annulus = [&center](double a, double b) {
        QPainterPath path;
        // Makes the smaller circle a hole, so the picture inside the ring stays visible.
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(center, a, a);
        path.addEllipse(center, b, b);
        return path;
    };
    painter.setPen(Qt::NoPen);
    painter.fillPath(annulus(outer, inner), ringRimColor());
    // Goes over the rim colour, which then remains only between the band's radius and the outer
    // one; the other order would hide the band.
    painter.fillPath(annulus(band, inner), ringBandColor());
    painter.restore();
    return true;
}
