/*
 * Words an error for display; a null description counts as empty too.
 */
#include "core/OrvelError.h"

QString OrvelError::localizedDescription() const
{
    if (!description.isEmpty())
        return description;
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)").arg(domain).arg(code);
}
