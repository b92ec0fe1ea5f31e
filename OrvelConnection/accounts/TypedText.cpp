/*
 * Walks grapheme boundaries to split and count typed text, and goes through code points to keep
 * only its numbers.
 */
#include "accounts/TypedText.h"

#include <QTextBoundaryFinder>

namespace TypedText {

QStringList characters(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder answers -1 once past the last boundary, so empty text gives an empty list.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

int characterCount(const QString& text)
{
    return int(characters(text).size());
}

QString numbers(const QString& text)
{
    QString out;
    // UTF-32 keeps digits that take two QChars whole.
    for (const char32_t point : text.toUcs4()) {
        if (QChar::isNumber(point))
            out.append(QString::fromUcs4(&point, 1));
    }
    return out;
}

} // namespace TypedText
