#pragma once

#include <QString>
#include <QVariant>

#include <vector>

namespace analytics {

// A batch of user-property changes, applied in one identify call.
class Identify {
public:
    struct Operation {
        enum class Kind { set, unset };
        Kind kind;
        QString property;
        QVariant value; // a QString, bool, qint64 or double for set; invalid for unset
        friend bool operator==(const Operation&, const Operation&) = default;
    };

    Identify& set(const QString& property, const QString& value);
    Identify& set(const QString& property, bool value);
    Identify& set(const QString& property, qint64 value);
    Identify& set(const QString& property, double value);
    // Other kinds (a C string would silently turn into a boolean) must be converted first.
    template <typename T>
    Identify& set(const QString& property, T value) = delete;
    Identify& unset(const QString& property);

    const std::vector<Operation>& operations() const { return m_operations; }
    bool isEmpty() const { return m_operations.empty(); }

private:
    std::vector<Operation> m_operations;
};

} // namespace analytics
