#include "shell/TrayPopupHost.h"

#include "MacTheme.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize kDefaultSize(340, 460);
constexpr qreal kCornerRadius = 12;

} // namespace

TrayPopupHost::TrayPopupHost(MacTheme& theme, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_theme(theme)
{
    setObjectName(identifier);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(kDefaultSize);
    theme.follow(this, [this](design::OrvelColorScheme) { update(); });
}

void TrayPopupHost::setContent(QWidget* view)
{
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = view;
    if (view) {
        layout()->addWidget(view);
        // The panel is as large as its content, and follows it when it grows or shrinks.
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
}

void TrayPopupHost::showAt(const QRect& iconGeometry)
{
    Q_EMIT aboutToShow();
    const QPoint cursor = QCursor::pos();
    const QPoint anchor = iconGeometry.isEmpty() ? cursor : iconGeometry.center();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(placement(size(), iconGeometry, cursor, available));
    show();
    raise();
    activateWindow();
}

void TrayPopupHost::toggleAt(const QRect& iconGeometry)
{
    if (isVisible())
        hide();
    else
        showAt(iconGeometry);
}

QPoint TrayPopupHost::placement(const QSize& panel, const QRect& icon, const QPoint& cursor, const QRect& available)
{
    QPoint at;
    if (!icon.isEmpty()) {
        at.setX(icon.center().x() - panel.width() / 2);
        const bool upperHalf = icon.center().y() < available.center().y();
        at.setY(upperHalf ? icon.bottom() + 1 + gap : icon.top() - gap - panel.height());
    } else {
        at.setX(cursor.x() - panel.width() / 2);
        const bool roomBelow = cursor.y() + gap + panel.height() <= available.bottom() + 1;
        at.setY(roomBelow ? cursor.y() + gap : cursor.y() - gap - panel.height());
    }
    // Keep the whole panel on the screen; a panel larger than the screen keeps its top-left corner visible.
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - panel.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - panel.height())));
    return at;
}

void TrayPopupHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_theme.isDark();
    painter.setPen(QPen(dark ? MacTheme::indigo() : MacTheme::lightGray(), 1));
    painter.setBrush(dark ? MacTheme::deepNavy() : MacTheme::snow());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}
