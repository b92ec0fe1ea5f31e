#include "Environment.h"

#include <QCoreApplication>
#include <QWidget>

namespace ui {

namespace {

constexpr const char* kSnapshotting = "_ui_env_snapshotting";
constexpr const char* kSearchFocused = "_ui_env_searchFocusedForShot";
constexpr const char* kScrollOffset = "_ui_env_snapshotScrollOffset";
constexpr const char* kHoveredRow = "_ui_env_hoveredRowForShot";
constexpr const char* kCornerInsets = "_ui_env_cornerInsets";
constexpr const char* kDrawsAside = "_ui_env_drawsAside";

} // namespace

QEvent::Type Environment::changedEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void Environment::set(QWidget* scope, const char* key, const QVariant& value)
{
    if (scope->property(key) == value)
        return;
    scope->setProperty(key, value);
    QList<QWidget*> widgets = scope->findChildren<QWidget*>();
    widgets.prepend(scope);
    for (QWidget* widget : widgets) {
        QEvent changed(changedEvent());
        QCoreApplication::sendEvent(widget, &changed);
        widget->update();
    }
}

QVariant Environment::value(const QWidget* widget, const char* key)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(key);
        if (value.isValid())
            return value;
    }
    return {};
}

void Environment::setSnapshotting(QWidget* scope, bool on)
{
    set(scope, kSnapshotting, on);
}

bool Environment::isSnapshotting(const QWidget* widget)
{
    return value(widget, kSnapshotting).toBool();
}

void Environment::setDrawsAside(QWidget* scope, bool on)
{
    set(scope, kDrawsAside, on);
}

bool Environment::drawsAside(const QWidget* widget)
{
    return value(widget, kDrawsAside).toBool();
}

void Environment::setSearchFocusedForShot(QWidget* scope, bool on)
{
    set(scope, kSearchFocused, on);
}

bool Environment::searchFocusedForShot(const QWidget* widget)
{
    return value(widget, kSearchFocused).toBool();
}

void Environment::setSnapshotScrollOffset(QWidget* scope, qreal offset)
{
    set(scope, kScrollOffset, offset);
}

qreal Environment::snapshotScrollOffset(const QWidget* widget)
{
    return value(widget, kScrollOffset).toReal();
}

void Environment::setCornerInsets(QWidget* scope, const CornerInsets& insets)
{
    set(scope, kCornerInsets, QVariant::fromValue(insets));
}

CornerInsets Environment::cornerInsets(const QWidget* widget)
{
    return value(widget, kCornerInsets).value<CornerInsets>();
}

void Environment::setHoveredRowForShot(QWidget* scope, const QString& shotName)
{
    set(scope, kHoveredRow, shotName);
}

QString Environment::hoveredRowForShot(const QWidget* widget)
{
    return value(widget, kHoveredRow).toString();
}

} // namespace ui
