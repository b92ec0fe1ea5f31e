/*
 * Sets what assistive technology reads about a widget and finds widgets by object name. Hiding
 * works through a dynamic property: hideFromAccessibility() sets it and registers a factory, and
 * the factory gives marked widgets an interface that reports nothing to read.
 */
#include "Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ui {

namespace {

constexpr char kHidden[] = "ui.accessibilityHidden";

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) { }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* hiddenFactory(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property(kHidden).toBool())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    // Null means this factory declines the object, so Qt goes on to its other factories and
    // unmarked widgets keep their usual interface.
    return nullptr;
}

} // namespace

void accessibility(QWidget* widget, const Accessibility& values)
{
    if (!values.label.isEmpty())
        widget->setAccessibleName(values.label);
    if (!values.hint.isEmpty())
        widget->setAccessibleDescription(values.hint);
    if (!values.identifier.isEmpty())
        widget->setObjectName(values.identifier);
}

void hideFromAccessibility(QWidget* widget)
{
    // A static local is initialised once, so the factory is registered on the first call and not
    // again for later widgets.
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kHidden, true);
}

bool isHiddenFromAccessibility(const QWidget* widget)
{
    return widget->property(kHidden).toBool();
}

QWidget* findByIdentifier(QWidget* root, const QString& identifier)
{
    // findChild() searches descendants and not root itself, hence the check first.
    if (root->objectName() == identifier)
        return root;
    return root->findChild<QWidget*>(identifier);
}

} // namespace ui
