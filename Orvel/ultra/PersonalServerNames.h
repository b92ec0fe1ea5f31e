#pragma once

#include "catalogue/DedicatedIP.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class UltraModel;

// The user's own names for dedicated IPs and personal servers. A name is always kept on this
// machine (DedicatedIPNames); for the user's own personal server, while the user owns it, it is
// also pushed to the service as the server's name, and a refusal puts the earlier name back.
//
// Pushes of one entry go out one after another, the newest name last, so the service ends with
// the name typed last; an older push's outcome never undoes a newer rename. Lives on the GUI thread.
class PersonalServerNames : public QObject {
    Q_OBJECT

public:
    // Posted on the default notification centre after every change of a stored name, with the
    // entry's id as its object (objectValue) and no user info.
    static const QString renamedNotification; // "personalServerRenamed"
    static constexpr int maxLength = 30; // user-perceived characters

    explicit PersonalServerNames(QObject* parent = nullptr);
    static PersonalServerNames& shared();

    // Stores the typed name for the entry (blanks and line breaks around it dropped, cut to
    // maxLength characters) and, for the owner's own personal server, starts its push through
    // the model. Returns after the local change.
    void rename(const DedicatedIP& entry, const QString& typed, UltraModel& ultra);

    // The typed text as it is stored.
    static QString cleaned(const QString& typed);

    // Whether a push of some entry is on its way.
    bool isPushing() const { return !m_queues.isEmpty(); }

    int revision() const { return m_revision; }
    // The text of the last rename the service refused; a page clears it after showing it.
    const std::optional<QString>& refusal() const { return m_refusal; }
    void setRefusal(const std::optional<QString>& refusal);

Q_SIGNALS:
    void revisionChanged();
    void refusalChanged();

private:
    // One name on its way to the service.
    struct Push {
        QString name;
        std::optional<QString> stored; // what the local store held right after the rename
        QPointer<UltraModel> model;
    };
    // The pushes of one entry: one in flight, the newest waiting behind it.
    struct Queue {
        std::optional<Push> waiting;
        std::optional<QString> accepted; // the stored name that matches what the service holds
    };

    // Writes the name as the local store should hold it; answers what it holds afterwards.
    std::optional<QString> store(const DedicatedIP& entry, const QString& name, bool pushed);
    void announce(const QString& id);
    QCoro::Task<> push(QString id, Push first);

    int m_revision = 0;
    std::optional<QString> m_refusal;
    QHash<QString, Queue> m_queues;
};
