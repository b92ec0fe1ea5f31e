#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

// At start-up: the crash reports left by an earlier run, offered for upload when sending is on
// and an upload target is set. The reports are read once, when the offer is made, and what is
// shown is what is sent: preview() ("Show Details") is the text of every report read, and send()
// uploads exactly those texts. The shell asks isOffered(), shows the offer and calls send() or
// discard().
class CrashReportOffer : public QObject {
    Q_OBJECT

public:
    // Reports larger than this are cut to it.
    static constexpr qint64 maxUploadBytes = 256 * 1024;

    CrashReportOffer(bool sendingOn, const QString& folder, const QUrl& target, QObject* parent = nullptr);
    // Over the reporter's folder and upload target.
    explicit CrashReportOffer(bool sendingOn, QObject* parent = nullptr);

    // Whether sending is on, a target is set and reports were read: the newest
    // CrashReporter::maxReports files of the folder that are regular files of ours (links are
    // never followed).
    bool isOffered() const;
    // Every report's text as it is sent, oldest first: at most maxUploadBytes of its file, with
    // every path under the home folder cut to its file name ("~/…/Orvel").
    QString preview() const;

    // Uploads the reports read (POST, text/plain), removing each one the target accepted with a 2xx
    // answer; the others stay for a later start. Returns the number sent.
    QCoro::Task<int> send();
    // Removes the reports read, unsent.
    void discard();

    // The text of a report as it may leave the machine: paths under home cut to their file names,
    // the home folder itself written "~".
    static QByteArray withoutHomePaths(QByteArray text, const QString& home);

Q_SIGNALS:
    void finished(int sent, int failed);

private:
    struct Report {
        QString path;
        QByteArray text;
    };

    QUrl m_target;
    QList<Report> m_reports;
};
