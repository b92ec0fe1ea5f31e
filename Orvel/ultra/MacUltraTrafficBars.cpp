/*
 * Draws a strip of proportional capsules, one per member, from a list of traffic counts. The
 * static functions hold all the logic and keep no state: draw calls layout, which calls total, so
 * they can be used without a widget. The widget only stores the list it is given, keeps its
 * accessible name in step with it and repaints through draw.
 */
#include "ultra/MacUltraTrafficBars.h"

#include "MacTheme.h"
#include "ui/Text.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraViewKit.h"

#include <Fonts.h>

#include <QPainter>
#include <QPainterPath>

#include <limits>

qint64 MacUltraTrafficBars::total(const QList<UltraUser>& users)
{
    qint64 sum = 0;
    for (const UltraUser& user : users) {
        // Counts are never negative on the wire, but a bad one must not wrap the sum either.
        const qint64 bytes = std::max<qint64>(user.monthBytes, 0);
        // The test subtracts from the limit instead of adding first, because signed overflow is
        // undefined behaviour in C++.
        if (sum > std::numeric_limits<qint64>::max() - bytes)
            return std::numeric_limits<qint64>::max();
        sum += bytes;
    }
    return sum;
}

QList<MacUltraTrafficBars::Column> MacUltraTrafficBars::layout(const QList<UltraUser>& users, qreal width)
{
    const qint64 sum = total(users);
    // With no traffic at all the divisor is 1 rather than 0, so every share is 0 and each bar
    // falls back to the minimum width.
    const double scale = sum >= 2 ? double(sum) : 1.0;
    const qsizetype n = users.size();
    // The gaps come off before sharing: over a width of 200, two members with 75 and 25 bytes
    // share 197, giving bars of 147.75 and 49.25 with 3 between them.
    const double room = width - kSpacing * double(std::max<qsizetype>(n - 1, 0));
    QList<Column> columns;
    qreal x = 0;
    for (const UltraUser& user : users) {
        const qreal w = std::max(kMinimumWidth, room * double(std::max<qint64>(user.monthBytes, 0)) / scale);
        columns.append({QRectF(x, 0, w, kBarHeight), UltraKitText::initial(user), user.isYou});
        x += w + kSpacing;
    }
    return columns;
}

void MacUltraTrafficBars::draw(QPainter& painter, const QList<UltraUser>& users, const QRectF& rect, bool dark)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = design::Font::system(11, QFont::DemiBold);
    painter.setFont(font);
    const qreal lineHeight = QFontMetricsF(font).height();
    // The bar and the letter stand together in the middle of the strip, 5 points apart.
    const qreal top = rect.top() + (rect.height() - (kBarHeight + 5 + lineHeight)) / 2;
    for (const Column& column : layout(users, rect.width())) {
        // Layout starts every row at the origin, so the bar is moved into the strip here.
        QRectF bar = column.bar.translated(rect.left(), top);
        QColor fill = ultra::color(ultra::Tone::accent, dark);
        fill.setAlphaF(column.isYou ? 1.0f : 0.55f);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, kBarHeight / 2, kBarHeight / 2);
        painter.fillPath(capsule, fill);
        painter.setPen(ultra::color(ultra::Tone::secondary, dark));
        painter.drawText(QRectF(bar.left(), bar.bottom() + 5, bar.width(), lineHeight), Qt::AlignCenter, column.initial);
    }
    painter.restore();
}

QString MacUltraTrafficBars::accessibleText(const QList<UltraUser>& users)
{
    QStringList parts;
    for (const UltraUser& user : users)
        parts << UltraKitText::initial(user) + QLatin1Char(' ') + ui::byteCount(user.monthBytes);
    return parts.join(QStringLiteral(", "));
}

MacUltraTrafficBars::MacUltraTrafficBars(MacTheme& theme, QWidget* parent) : QWidget(parent), m_theme(&theme)
{
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MacUltraTrafficBars::setUsers(const QList<UltraUser>& users)
{
    m_users = users;
    setAccessibleName(accessibleText(users));
    update();
}

void MacUltraTrafficBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A theme that has been destroyed reads as null and paints light.
    draw(painter, m_users, QRectF(rect()), m_theme && m_theme->isDark());
}
