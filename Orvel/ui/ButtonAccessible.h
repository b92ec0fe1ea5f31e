#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace ui {

// Our own buttons as assistive technology sees them: a push button, or a check box carrying its
// checked state when checkable (a segment also carries its selected state). Every action it
// offers (press, and toggle when checkable; the first is the default action) is a click, so a
// screen reader's activation does what the pointer does: Qt's own toggle would flip the state
// without emitting clicked(), which is what our owners act on.
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button);

    // Makes every button derived straight from QAbstractButton outside Qt answer this way; once
    // is enough, more is harmless.
    static void install();

    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    QStringList actionNames() const override;
    void doAction(const QString& action) override;
    QStringList keyBindingsForAction(const QString& action) const override;

private:
    QAbstractButton* button() const;
};

} // namespace ui
