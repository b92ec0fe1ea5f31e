#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

// At start-up: the crash reports left by an earlier run, offered for upload when sending is on
// and an upload target is set. The shell asks isOffered(), shows the offer (preview() is the
// newest report as plain text) and calls send() or discard().
class CrashReportOffer : public QObject {
    Q_OBJECT

public:
    // Reports larger than this are cut to it when sent.
    static constexpr qint64 maxUploadBytes = 256 * 1024;

    CrashReportOffer(bool sendingOn, const QString& folder, const QUrl& target, QObject* parent = nullptr);
    // Over the reporter's folder and upload target.
    explicit CrashReportOffer(bool sendingOn, QObject* parent = nullptr);

    bool isOffered() const;
    QStringList reports() const;
    QString preview() const;

    // Uploads every pending report (POST, text/plain), removing each one the target accepted
    // with a 2xx answer; the others stay for a later start. Returns the number sent.
    QCoro::Task<int> send();
    // Removes every pending report unsent.
    void discard();

Q_SIGNALS:
    void finished(int sent, int failed);

private:
    bool m_sendingOn;
    QString m_folder;
    QUrl m_target;
};
