#include "Flags.h"

#include <Assets.h>

#include <QDir>
#include <QPainter>
#include <QRegularExpression>

namespace ui {

Flags& Flags::shared()
{
    static Flags flags(design::Assets::flagsDirectory());
    return flags;
}

Flags::Flags(const QString& folder) : m_folder(folder) { }

QString Flags::normalized(const QString& code)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z]{2}(-[a-z0-9]{1,8})?$"));
    const QString lower = code.trimmed().toLower();
    return valid.match(lower).hasMatch() ? lower : QString();
}

const design::SvgArtwork* Flags::artwork(const QString& code) const
{
    const QString name = normalized(code);
    if (name.isEmpty())
        return nullptr;
    auto it = m_artworks.find(name);
    if (it == m_artworks.end())
        it = m_artworks.insert(name, design::SvgArtwork::fromFile(QDir(m_folder).filePath(name + QStringLiteral(".svg"))));
    return it->isNull() ? nullptr : &*it;
}

bool Flags::has(const QString& code) const
{
    return artwork(code) != nullptr;
}

QImage Flags::image(const QString& code, const QSizeF& size, qreal devicePixelRatio) const
{
    const design::SvgArtwork* flag = artwork(code);
    return flag ? flag->image(size, devicePixelRatio) : QImage();
}

void Flags::draw(QPainter& painter, const QString& code, const QRectF& rect) const
{
    if (const design::SvgArtwork* flag = artwork(code)) {
        flag->draw(painter, rect);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD6, 0xDB, 0xE6));
    const qreal radius = std::min(rect.width(), rect.height()) / 8;
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

bool Flags::drawCovering(QPainter& painter, const QString& code, const QRectF& rect) const
{
    const design::SvgArtwork* flag = artwork(code);
    if (!flag)
        return false;
    QSizeF covering = flag->naturalSize();
    if (covering.isEmpty())
        covering = rect.size();
    covering.scale(rect.size(), Qt::KeepAspectRatioByExpanding);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    flag->draw(painter, QRectF(rect.center() - QPointF(covering.width() / 2, covering.height() / 2), covering));
    painter.restore();
    return true;
}

} // namespace ui
