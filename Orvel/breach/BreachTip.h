#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace ui {
class FitLabel;
}

// One line of advice with a check mark, and the rules that choose the advice from the data classes
// a breach exposed. The text wraps over as many lines as it needs and is never cut short.
class BreachTip : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSymbolSize = 17;
    static constexpr int kSpacing = 10;

    BreachTip(const QString& text, const BreachPalette& palette, QWidget* parent = nullptr);

    QString text() const;
    ui::FitLabel* label() const { return m_label; }

    // The advice for one breach, in order, each line once.
    static QStringList tips(const BreachReport::Breach& breach);
    // The advice for a list of breaches, in order, each line once.
    static QStringList tipsForAll(const QList<BreachReport::Breach>& breaches);
    // The one advice line shown for a breach in a list: its password line or its phishing line.
    static QString leadTip(const BreachReport::Breach& breach);

    // The tests the rules apply to a breach's data classes (case-insensitive, anywhere in a name).
    static bool exposesPasswords(const BreachReport::Breach& breach);
    static bool exposesBanking(const BreachReport::Breach& breach);
    static bool exposesPhone(const BreachReport::Breach& breach);

private:
    ui::FitLabel* m_label;
};
