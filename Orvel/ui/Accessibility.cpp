#include "Accessibility.h"

namespace ui {

void accessibility(QWidget* widget, const Accessibility& values)
{
    if (!values.label.isEmpty())
        widget->setAccessibleName(values.label);
    if (!values.hint.isEmpty())
        widget->setAccessibleDescription(values.hint);
    if (!values.identifier.isEmpty())
        widget->setObjectName(values.identifier);
}

QWidget* findByIdentifier(QWidget* root, const QString& identifier)
{
    if (root->objectName() == identifier)
        return root;
    return root->findChild<QWidget*>(identifier);
}

} // namespace ui
