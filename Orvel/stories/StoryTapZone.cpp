/*
 * Gives the button one string as text and accessible name, then switches off focus, mouse delivery
 * and background filling.
 */
#include "stories/StoryTapZone.h"

#include "ui/ButtonAccessible.h"

StoryTapZone::StoryTapZone(const QString& name, QWidget* parent) : QAbstractButton(parent)
{
    setText(name);
    setAccessibleName(name);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    ui::ButtonAccessible::install();
}
