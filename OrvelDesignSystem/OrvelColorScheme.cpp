#include "OrvelColorScheme.h"

#include "Colors.h"

namespace design {

QColor OrvelColorScheme::rowFill() const
{
    return m_value == dark ? Color::brandNavyRow().resolve(*this) : QColor(Qt::white);
}

QColor OrvelColorScheme::rowEdge() const
{
    return (m_value == dark ? Color::brandNavyHairline() : Color::brandLightHairline()).resolve(*this);
}

QColor OrvelColorScheme::rowText() const
{
    return (m_value == dark ? Color::brandNavyInk() : Color::mainBlack()).resolve(*this);
}

QColor OrvelColorScheme::secondaryText() const
{
    return (m_value == dark ? Color::brandNavySecondary() : Color::menuLightGrayText()).resolve(*this);
}

QString OrvelColorScheme::word() const
{
    return m_value == dark ? QStringLiteral("dark") : QStringLiteral("light");
}

std::optional<OrvelColorScheme> OrvelColorScheme::fromWord(const QString& word)
{
    if (word == QLatin1String("dark"))
        return OrvelColorScheme(dark);
    if (word == QLatin1String("light"))
        return OrvelColorScheme(light);
    return std::nullopt;
}

} // namespace design
