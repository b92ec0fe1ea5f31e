#include "Identify.h"

namespace analytics {

Identify& Identify::set(const QString& property, const QString& value)
{
    m_operations.push_back({Operation::Kind::set, property, QVariant(value)});
    return *this;
}

Identify& Identify::set(const QString& property, bool value)
{
    m_operations.push_back({Operation::Kind::set, property, QVariant(value)});
    return *this;
}

Identify& Identify::set(const QString& property, qint64 value)
{
    m_operations.push_back({Operation::Kind::set, property, QVariant(value)});
    return *this;
}

Identify& Identify::set(const QString& property, double value)
{
    m_operations.push_back({Operation::Kind::set, property, QVariant(value)});
    return *this;
}

Identify& Identify::unset(const QString& property)
{
    m_operations.push_back({Operation::Kind::unset, property, QVariant()});
    return *this;
}

} // namespace analytics
