#include "AnalyticsServer.h"

#include <QMutex>

namespace analytics {

namespace {
QMutex g_mutex;
AnalyticsServer::PersonalTest g_test;

bool isTokenChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'.' || c == u':' || c == u'-' || c == u'_' || c == u'[' || c == u']';
}

// The host of a token that may carry brackets, a port or trailing punctuation.
QString hostOf(QString token)
{
    while (!token.isEmpty() && (token.endsWith(u'.') || token.endsWith(u':')))
        token.chop(1);
    if (token.startsWith(u'[')) {
        const qsizetype close = token.indexOf(u']');
        return close > 0 ? token.mid(1, close - 1) : token.mid(1);
    }
    // One colon is a host with a port; more are an IPv6 address.
    if (token.count(u':') == 1)
        return token.left(token.indexOf(u':'));
    return token;
}
}

QString AnalyticsServer::personal()
{
    return QStringLiteral("personal");
}

AnalyticsServer::PersonalTest AnalyticsServer::isPersonal()
{
    QMutexLocker lock(&g_mutex);
    if (g_test)
        return g_test;
    return [](const QString&) { return false; };
}

void AnalyticsServer::setIsPersonal(PersonalTest test)
{
    QMutexLocker lock(&g_mutex);
    g_test = std::move(test);
}

bool AnalyticsServer::isPersonalAddress(const QString& address)
{
    const PersonalTest test = isPersonal();
    return test(address);
}

QString AnalyticsServer::reported(const QString& address)
{
    return isPersonalAddress(address) ? personal() : address;
}

QString AnalyticsServer::maskPersonalAddresses(const QString& text, const QString& knownPersonal)
{
    QString masked = text;
    if (!knownPersonal.isEmpty())
        masked.replace(knownPersonal, personal(), Qt::CaseInsensitive);

    const PersonalTest test = isPersonal();
    QString result;
    result.reserve(masked.size());
    qsizetype i = 0;
    while (i < masked.size()) {
        if (!isTokenChar(masked.at(i))) {
            result.append(masked.at(i++));
            continue;
        }
        qsizetype end = i;
        while (end < masked.size() && isTokenChar(masked.at(end)))
            ++end;
        const QString token = masked.mid(i, end - i);
        const QString host = hostOf(token);
        if (!host.isEmpty() && host != personal() && test(host))
            result.append(QString(token).replace(host, personal()));
        else
            result.append(token);
        i = end;
    }
    return result;
}

} // namespace analytics
