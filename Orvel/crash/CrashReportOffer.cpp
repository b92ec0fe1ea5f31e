#include "CrashReportOffer.h"

#include "CrashReporter.h"

#include "api/APIManager.h"
#include "api/SecureTransport.h"

#include "platform/BoundedReply.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int kUploadTimeoutMs = 30000;

// A report file of ours, read without following a link and without waiting on a pipe planted in
// its place.
std::optional<QByteArray> readReport(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.read(CrashReportOffer::maxUploadBytes);
}

} // namespace

CrashReportOffer::CrashReportOffer(bool sendingOn, const QString& folder, const QUrl& target, QObject* parent)
    : QObject(parent)
    , m_target(target)
{
    if (!sendingOn || !m_target.isValid() || m_target.isEmpty())
        return;
    const QStringList pending = CrashReporter::pendingReports(folder);
    for (const QString& path : pending.mid(std::max<qsizetype>(0, pending.size() - CrashReporter::maxReports))) {
        if (const std::optional<QByteArray> text = readReport(path))
            m_reports.append({path, withoutHomePaths(*text, QDir::homePath())});
    }
}

CrashReportOffer::CrashReportOffer(bool sendingOn, QObject* parent)
    : CrashReportOffer(sendingOn, CrashReporter::defaultFolder(), CrashReporter::uploadTarget(), parent)
{
}

bool CrashReportOffer::isOffered() const
{
    return !m_reports.isEmpty();
}

QString CrashReportOffer::preview() const
{
    QByteArray text;
    for (const Report& report : m_reports) {
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        text += report.text;
    }
    return QString::fromUtf8(text);
}

QByteArray CrashReportOffer::withoutHomePaths(QByteArray text, const QString& home)
{
    const QString root = QDir::cleanPath(home);
    if (root.isEmpty() || root == QLatin1String("/"))
        return text;
    // From the home folder to the last slash before the path's end: a backtrace line's "(" or the
    // line's end.
    const QRegularExpression underHome(QRegularExpression::escape(root) + QStringLiteral("(?:/[^\\n(]*)?/"));
    // The home folder itself, where its name ends: at the text's end, a space or a delimiter, never
    // inside a longer name that starts the same ("/home/al" in "/home/alice").
    const QRegularExpression homeItself(QRegularExpression::escape(root) + QStringLiteral("(?=$|[\\s:;,'\"()\\[\\]{}<>|=])"));
    return QString::fromUtf8(text).replace(underHome, QStringLiteral("~/…/")).replace(homeItself, QStringLiteral("~")).toUtf8();
}

QCoro::Task<int> CrashReportOffer::send()
{
    if (!isOffered())
        co_return 0;
    QPointer<CrashReportOffer> self(this);
    const QUrl target = m_target;
    const QList<Report> reports = m_reports;
    int sent = 0;
    int failed = 0;
    co_await SecureTransport::readyFor(target);
    for (const Report& report : reports) {
        QNetworkRequest request(target);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(kUploadTimeoutMs);
        QCoro::Task<platform::ReadReply> sending =
            platform::BoundedReply::send(*APIManager::session(), request, "POST", report.text);
        const platform::ReadReply reply = co_await std::move(sending);
        if (!reply.failed() && reply.status >= 200 && reply.status < 300) {
            QFile::remove(report.path);
            if (self)
                self->m_reports.removeIf([&report](const Report& kept) { return kept.path == report.path; });
            ++sent;
        } else {
            ++failed;
        }
    }
    if (self)
        Q_EMIT self->finished(sent, failed);
    co_return sent;
}

void CrashReportOffer::discard()
{
    for (const Report& report : m_reports)
        QFile::remove(report.path);
    m_reports.clear();
}
