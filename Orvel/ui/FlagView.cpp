#include "FlagView.h"

#include "world/GlobeGeography.h"
#include "ui/Flags.h"
#include "ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ui {

namespace {

const QString kAssetPrefix = QStringLiteral("Flags/");

// A catalogue picture is a square of this many pixels: the flag covering its inner part, with
// the transparent margin the badge's crop takes away.
constexpr int kPictureSide = 512;

// Flags of the service that are not countries of the world table.
QString flagCodeOutsideTheWorldTable(const QString& flagName)
{
    static const QHash<QString, QString> codes{
        {QStringLiteral("England"), QStringLiteral("gb-eng")},
        {QStringLiteral("Scotland"), QStringLiteral("gb-sct")},
        {QStringLiteral("Wales"), QStringLiteral("gb-wls")},
        {QStringLiteral("European_Union"), QStringLiteral("eu")},
    };
    return codes.value(flagName);
}

} // namespace

FlagView::Cache::Cache(qsizetype budgetBytes)
    : m_images(budgetBytes)
{
}

QImage FlagView::Cache::image(const QString& assetName, qreal size, qreal scale)
{
    const int pixels = pixelSize(size, scale);
    if (pixels <= 0)
        return {};
    const QString key = cacheKey(assetName, pixels);
    if (const QImage* cached = m_images.object(key))
        return *cached;
    const QString code = flagCode(assetName);
    if (code.isEmpty() || !Flags::shared().has(code))
        return {};

    const QRect kept = crop(QSize(kPictureSide, kPictureSide));
    if (kept.isEmpty())
        return {};
    auto* image = new QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    {
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The kept part stretched over the whole square; the flag is vector art, so this is one
        // exact drawing rather than a second resampling.
        painter.scale(qreal(pixels) / kept.width(), qreal(pixels) / kept.height());
        painter.translate(-kept.topLeft());
        const int margin = kPictureSide * 11 / 128;
        Flags::shared().drawCovering(painter, code, QRectF(margin, margin, kPictureSide - 2 * margin, kPictureSide - 2 * margin));
    }
    image->setDevicePixelRatio(pixels / size);
    const QImage result = *image;
    m_images.insert(key, image, image->sizeInBytes());
    return result;
}

bool FlagView::Cache::contains(const QString& assetName, int pixels) const
{
    return m_images.contains(cacheKey(assetName, pixels));
}

FlagView::Cache& FlagView::cache()
{
    static Cache shared(kCacheBudgetBytes);
    return shared;
}

QString FlagView::flagCode(const QString& assetName)
{
    if (!assetName.startsWith(kAssetPrefix))
        return {};
    const QString name = assetName.mid(kAssetPrefix.size());
    QString code = flagCodeOutsideTheWorldTable(name);
    if (code.isEmpty()) {
        const auto country = GlobeGeography::countries().constFind(name);
        if (country != GlobeGeography::countries().cend())
            code = country->code;
    }
    return Flags::normalized(code);
}

bool FlagView::catalogueHasImage(const QString& assetName)
{
    const QString code = flagCode(assetName);
    return !code.isEmpty() && Flags::shared().has(code);
}

int FlagView::pixelSize(qreal size, qreal scale)
{
    const double pixels = std::round(size * std::max<qreal>(scale, 1));
    return pixels > 0 && pixels < 1 << 14 ? int(pixels) : 0;
}

QRect FlagView::crop(const QSize& picture)
{
    const int inset = int(std::lround(picture.width() * 0.0859375));
    return QRect(inset, inset, picture.width() - 2 * inset, picture.height() - 2 * inset);
}

QString FlagView::cacheKey(const QString& assetName, int pixels)
{
    return assetName + QLatin1Char('|') + QString::number(pixels);
}

QImage FlagView::flagImage(const QString& assetName, qreal size, qreal scale)
{
    return cache().image(assetName, size, scale);
}

void FlagView::draw(QPainter& painter, const Inputs& inputs)
{
    const QRectF rect(0, 0, inputs.size, inputs.size);
    const QImage flag = inputs.assetName ? flagImage(*inputs.assetName, inputs.size, inputs.displayScale) : QImage();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle, Qt::IntersectClip);
    if (!flag.isNull()) {
        painter.drawImage(rect, flag);
    } else {
        const QColor secondary = inputs.isDark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
        const qreal padding = inputs.size * 0.1;
        Symbols::shared().draw(painter, QStringLiteral("globe"), rect.adjusted(padding, padding, -padding, -padding), secondary);
    }
    painter.restore();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 20), 0.5));
    painter.drawEllipse(rect);
    painter.restore();
}

FlagView::FlagView(std::optional<QString> assetName, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_inputs{std::move(assetName), size, 1, false}
{
    setFixedSize(sizeHint());
}

void FlagView::setAssetName(const std::optional<QString>& assetName)
{
    if (assetName == m_inputs.assetName)
        return;
    m_inputs.assetName = assetName;
    update();
}

void FlagView::setDark(bool dark)
{
    if (std::exchange(m_inputs.isDark, dark) != dark)
        update();
}

QSize FlagView::sizeHint() const
{
    const int side = int(std::ceil(m_inputs.size));
    return QSize(side, side);
}

void FlagView::paintEvent(QPaintEvent*)
{
    Inputs inputs = m_inputs;
    inputs.displayScale = devicePixelRatioF();
    // Drawn once into a picture and copied from then on: the badge's round clip sends every drawing
    // of it to Qt's thread pool, and the views behind it (a drifting background) repaint it often.
    const qint64 flag = inputs.assetName ? flagImage(*inputs.assetName, inputs.size, inputs.displayScale).cacheKey() : 0;
    const Picture::Look look {flag, inputs.isDark, inputs.size, inputs.displayScale};
    if (!m_picture || m_picture->look != look) {
        const int side = std::max(1, int(std::ceil(inputs.size * inputs.displayScale)));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(inputs.displayScale);
        image.fill(Qt::transparent);
        QPainter picture(&image);
        draw(picture, inputs);
        picture.end();
        m_picture = Picture {look, image};
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_picture->image);
}

} // namespace ui
