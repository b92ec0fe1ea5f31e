#include "CrashReportOffer.h"

#include "CrashReporter.h"

#include "api/APIManager.h"
#include "api/SecureTransport.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr int kUploadTimeoutMs = 30000;

QByteArray readReport(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(CrashReportOffer::maxUploadBytes) : QByteArray();
}

} // namespace

CrashReportOffer::CrashReportOffer(bool sendingOn, const QString& folder, const QUrl& target, QObject* parent)
    : QObject(parent)
    , m_sendingOn(sendingOn)
    , m_folder(folder)
    , m_target(target)
{
}

CrashReportOffer::CrashReportOffer(bool sendingOn, QObject* parent)
    : CrashReportOffer(sendingOn, CrashReporter::defaultFolder(), CrashReporter::uploadTarget(), parent)
{
}

bool CrashReportOffer::isOffered() const
{
    return m_sendingOn && m_target.isValid() && !m_target.isEmpty() && !reports().isEmpty();
}

QStringList CrashReportOffer::reports() const
{
    return CrashReporter::pendingReports(m_folder);
}

QString CrashReportOffer::preview() const
{
    const QStringList pending = reports();
    return pending.isEmpty() ? QString() : QString::fromUtf8(readReport(pending.last()));
}

QCoro::Task<int> CrashReportOffer::send()
{
    if (!isOffered())
        co_return 0;
    QPointer<CrashReportOffer> self(this);
    const QUrl target = m_target;
    int sent = 0;
    int failed = 0;
    const QStringList pending = reports();
    co_await SecureTransport::readyFor(target);
    for (const QString& path : pending) {
        QNetworkRequest request(target);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(kUploadTimeoutMs);
        QPointer<QNetworkReply> reply = APIManager::session()->post(request, readReport(path));
        co_await reply.get();
        if (!reply)
            co_return sent;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            QFile::remove(path);
            ++sent;
        } else {
            ++failed;
        }
        reply->deleteLater();
    }
    if (self)
        Q_EMIT self->finished(sent, failed);
    co_return sent;
}

void CrashReportOffer::discard()
{
    for (const QString& path : reports())
        QFile::remove(path);
}
