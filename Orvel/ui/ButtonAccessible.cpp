#include "ButtonAccessible.h"

#include "Segmented.h"

#include <QAbstractButton>
#include <QAccessible>

namespace ui {

namespace {

QAccessibleInterface* buttonFactory(const QString& className, QObject* object)
{
    // Asked first with the most derived class name, so this answers before any interface for a
    // base class; Qt's own buttons keep theirs.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button || object->inherits("QPushButton") || object->inherits("QCheckBox") || object->inherits("QRadioButton")
        || object->inherits("QToolButton"))
        return nullptr;
    return new ButtonAccessible(button);
}

} // namespace

ButtonAccessible::ButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) { }

void ButtonAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAbstractButton* ButtonAccessible::button() const
{
    return static_cast<QAbstractButton*>(widget());
}

QAccessible::Role ButtonAccessible::role() const
{
    return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
}

QAccessible::State ButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    const QAbstractButton* b = button();
    state.pressed = b->isDown();
    if (b->isCheckable()) {
        state.checkable = true;
        state.checked = b->isChecked();
    }
    if (const auto* segment = qobject_cast<const Segment*>(b)) {
        state.selectable = true;
        state.selected = segment->isSelected();
    }
    return state;
}

QString ButtonAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return button()->text();
    return QAccessibleWidget::text(t);
}

QStringList ButtonAccessible::actionNames() const
{
    QStringList names;
    if (widget()->isEnabled()) {
        if (button()->isCheckable())
            names << toggleAction();
        names << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void ButtonAccessible::doAction(const QString& action)
{
    if (action == pressAction() || action == toggleAction()) {
        if (widget()->isEnabled())
            button()->click();
        return;
    }
    QAccessibleWidget::doAction(action);
}

QStringList ButtonAccessible::keyBindingsForAction(const QString& action) const
{
    if (action == pressAction() || action == toggleAction())
        return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(action);
}

} // namespace ui
