#pragma once

#include "catalogue/ServerDescriptor.h"

#include <QObject>

#include <optional>

// What the catalogue needs of the account's dedicated-IP store: finding an entry by address,
// selecting it, and hearing when the selected entry went away or moved to another endpoint.
// The store implements it; the catalogue treats a missing store as an empty one.
class DedicatedIPSelection : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The connectable descriptor of the entry with this address; none when the store has none.
    virtual std::optional<ServerDescriptor> descriptor(const QString& address) const = 0;
    // The descriptor of the selected entry; none when nothing is selected.
    virtual std::optional<ServerDescriptor> selectedDescriptor() const = 0;
    // Selects the entry with this address (it exists: the caller found it with descriptor()).
    virtual void selectEntry(const QString& address) = 0;
    virtual void clearSelection() = 0;

Q_SIGNALS:
    // The selected entry left the store.
    void selectionGone();
    // The selected entry's connect endpoint changed; carries its new descriptor.
    void selectedEndpointChanged(const ServerDescriptor& descriptor);
};
