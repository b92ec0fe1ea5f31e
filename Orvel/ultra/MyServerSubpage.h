#pragma once

#include <QHashFunctions>
#include <QString>

// Where the My Server page goes from its list: one member, a new invitation, a new open port for
// a member, or the owner's name. Equal when the case is and, for the two with one, the id.
struct MyServerSubpage {
    enum class Kind { user, invite, openPort, ownerName };

    Kind kind = Kind::invite;
    QString id; // the member's id of user and openPort; empty otherwise

    static MyServerSubpage user(const QString& id) { return {Kind::user, id}; }
    static MyServerSubpage invite() { return {Kind::invite, {}}; }
    static MyServerSubpage openPort(const QString& userId) { return {Kind::openPort, userId}; }
    static MyServerSubpage ownerName() { return {Kind::ownerName, {}}; }

    bool hasId() const { return kind == Kind::user || kind == Kind::openPort; }
    friend bool operator==(const MyServerSubpage& a, const MyServerSubpage& b)
    {
        return a.kind == b.kind && (!a.hasId() || a.id == b.id);
    }
};

inline size_t qHash(const MyServerSubpage& page, size_t seed = 0) noexcept
{
    const size_t kind = qHash(int(page.kind), seed);
    return page.hasId() ? qHashMulti(seed, int(page.kind), page.id) : kind;
}
