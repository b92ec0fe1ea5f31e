#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

// The store of the account's dedicated IPs and personal servers, fed by sign-in and status
// replies. Lives on the main thread.
//
// Until the dedicated-IP records exist the entries are kept as the service sent them: the
// "dedicated" array and the membership objects of "ultra" and "ultra_shared". The dedicated-IP
// service completes this store (records, names, selection, notices and persistence).
class DedicatedIPs : public QObject {
    Q_OBJECT

public:
    static DedicatedIPs& shared();

    // The reply intake: on the main thread (at once when called there, else queued). A reply
    // without a "dedicated" array keeps the dedicated IPs; the personal servers are always
    // rebuilt from the reply's membership objects.
    static void record(const QJsonObject& reply, DedicatedIPs& store);

    QJsonArray dedicated() const { return m_dedicated; }
    QList<QJsonObject> personal() const { return m_personal; }
    // Forgets everything (sign-out).
    void reset();

Q_SIGNALS:
    void entriesChanged();

private:
    DedicatedIPs() = default;
    void apply(const QJsonArray& dedicated, const QList<QJsonObject>& personal);

    QJsonArray m_dedicated;
    QList<QJsonObject> m_personal;
};
