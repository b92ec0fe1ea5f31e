#pragma once

#include <QTextDocument>
#include <QWidget>

// The text a widget's tooltip shows: Qt renders a tooltip that looks like markup as rich text,
// where tags vanish and images stand as one object character.
inline QString shownToolTip(const QWidget& widget)
{
    const QString tip = widget.toolTip();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}
