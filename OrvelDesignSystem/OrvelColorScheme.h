#pragma once

#include <QColor>
#include <QMetaType>
#include <QString>

#include <optional>

namespace design {

// The light or the dark scheme the app draws in, with the colours list rows use in each.
class OrvelColorScheme {
public:
    enum Value : quint8 { light, dark };

    constexpr OrvelColorScheme(Value value = light) : m_value(value) { }
    constexpr operator Value() const { return m_value; }

    QColor rowFill() const;
    QColor rowEdge() const;
    QColor rowText() const;
    QColor secondaryText() const;

    // The stored word of the scheme: "light" or "dark".
    QString word() const;
    // Exactly "light" or "dark" (case-sensitive); anything else is none.
    static std::optional<OrvelColorScheme> fromWord(const QString& word);

    OrvelColorScheme opposite() const { return m_value == light ? dark : light; }

private:
    Value m_value;
};

} // namespace design

Q_DECLARE_METATYPE(design::OrvelColorScheme)
