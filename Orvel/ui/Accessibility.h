#pragma once

#include <QString>
#include <QWidget>

namespace ui {

// What assistive technology and tests know a view by.
struct Accessibility {
    QString label;      // read out for the view
    QString hint;       // what acting on it does
    QString identifier; // dotted test identifier ("tray.personal.…"); tests find views by it
};

// Sets the label, hint and identifier (the widget's object name); empty fields are left as they are.
void accessibility(QWidget* widget, const Accessibility& values);
// Keeps a purely decorative view out of what assistive technology reads: it reports no role, no
// text and an invisible state. Call it before the view is first shown.
void hideFromAccessibility(QWidget* widget);
bool isHiddenFromAccessibility(const QWidget* widget);
// The descendant of root with that identifier, or null.
QWidget* findByIdentifier(QWidget* root, const QString& identifier);

} // namespace ui
