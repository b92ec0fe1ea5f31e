#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the HTTP client hands back for one request: the status when an HTTP response arrived,
// the body, and whether the transfer failed. A transfer that failed after the response began
// (a dropped connection, a timeout) keeps the status but no body: half a reply is never read.
struct DataReply {
    std::optional<int> status;
    QByteArray body;
    bool transportFailed = false;
    int networkError = 0;   // QNetworkReply::NetworkError of a failed transfer
    QString errorText;      // the transport's own words, for diagnostics

    bool hasResponse() const { return status.has_value(); }
    bool hasBody() const { return !body.isEmpty(); }
    // Whether the client reports no successful reply: a failed transfer, or an empty body where
    // the status allows none (every status but 204 and 205).
    bool clientFailed() const
    {
        return transportFailed || (body.isEmpty() && status != 204 && status != 205);
    }
    bool isSuccessStatus() const { return status && *status >= 200 && *status <= 299; }
    // The body when it parses as a JSON object.
    std::optional<QJsonObject> jsonObject() const
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        return document.object();
    }
};
