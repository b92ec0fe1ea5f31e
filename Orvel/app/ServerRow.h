#pragma once

#include "catalogue/ServerDescriptor.h"

#include <QHashFunctions>
#include <QList>
#include <QMetaType>

// One row of the server lists: a catalogue server and whether the user marked it a favourite.
// Its identity is the server's address; equality covers both fields, so the same server with
// another favourite mark is another row value.
struct ServerRow {
    ServerDescriptor server;
    bool isFavourite = false;

    QString id() const { return server.address(); }

    friend bool operator==(const ServerRow& a, const ServerRow& b)
    {
        return a.isFavourite == b.isFavourite && a.server == b.server;
    }
    friend bool operator!=(const ServerRow& a, const ServerRow& b) { return !(a == b); }
    friend size_t qHash(const ServerRow& row, size_t seed = 0) noexcept
    {
        return qHashMulti(qHash(row.server, seed), row.isFavourite);
    }
};

Q_DECLARE_METATYPE(ServerRow)
