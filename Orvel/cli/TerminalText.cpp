#include "TerminalText.h"

#include <QList>

#include <algorithm>
#include <iterator>
#include <utility>

namespace TerminalText {

namespace {

// Unicode's default-ignorable code points: a renderer shows nothing for them. U+2800, the blank
// braille pattern, shows nothing either.
constexpr std::pair<char32_t, char32_t> kInvisible[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x2800, 0x2800},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool isInvisible(char32_t c)
{
    const auto* range = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), c,
                                         [](char32_t value, const auto& entry) { return value < entry.first; });
    return range != std::begin(kInvisible) && c <= std::prev(range)->second;
}

bool isMark(QChar::Category category)
{
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

bool isWrittenOut(char32_t c, QChar::Category category)
{
    switch (category) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return isInvisible(c);
    }
}

} // namespace

QString printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    // Marks that may still sit on the last letter; none at the start, after a space or after a
    // character written out.
    int marksLeft = 0;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        bool writtenOut = isWrittenOut(c, category);
        if (!writtenOut && isMark(category))
            writtenOut = marksLeft-- <= 0;
        else
            marksLeft = writtenOut || category == QChar::Separator_Space ? 0 : maxMarksPerLetter;
        if (writtenOut)
            shown += QStringLiteral("\\u{%1}").arg(QString::number(uint(c), 16).toUpper());
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

} // namespace TerminalText
