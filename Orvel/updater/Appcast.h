#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <optional>

// One release in the update feed.
struct AppcastItem {
    QString title;
    QVersionNumber version;   // compared with the running version
    QString displayVersion;   // shown to the user; the version text when the feed gives none
    QUrl downloadUrl;         // the file to install (https)
    qint64 length = -1;       // its size in bytes, -1 when the feed does not say
    QString edSignature;      // base64 Ed25519 signature of the file; empty when the feed has none
    QString releaseSignature; // base64 Ed25519 signature binding the version to the file; may be empty
    QUrl infoPage;            // the release's download page (https), may be empty
    QUrl releaseNotes;        // https, may be empty
};

// The update feed: an RSS 2.0 document whose items carry the fields above in the Orvel update
// namespace:
//
//   <rss version="2.0" xmlns:orvel="https://orvel.app/xml/update">
//     <channel><link>https://orvel.app/download</link>
//       <item><title>Orvel 2.1</title>
//         <orvel:version>2.1.0</orvel:version><orvel:shortVersionString>2.1</orvel:shortVersionString>
//         <link>https://orvel.app/download</link>
//         <orvel:releaseNotesLink>https://orvel.app/notes/2.1</orvel:releaseNotesLink>
//         <enclosure url="https://…/Orvel-2.1.AppImage" length="123" type="application/octet-stream"
//                    orvel:os="linux" orvel:edSignature="base64" orvel:releaseSignature="base64"/>
//       </item>
//     </channel>
//   </rss>
//
// The version may also stand as enclosure attributes (orvel:version, orvel:shortVersionString).
// Items for another system (orvel:os other than "linux"), without a usable version or without an
// https download are dropped; the rest of the feed still counts.
class Appcast {
public:
    static inline const QString xmlNamespace = QStringLiteral("https://orvel.app/xml/update");
    // Larger feeds are refused unread.
    static constexpr qint64 maxFeedBytes = 2 * 1024 * 1024;

    QUrl link; // the channel's page (https), may be empty
    QList<AppcastItem> items;

    // The feed, or none with the reason in `error` when the bytes are not a well-formed feed.
    static std::optional<Appcast> parse(const QByteArray& data, QString* error = nullptr);

    // The newest item whose version is above `current`; none when there is no newer one.
    std::optional<AppcastItem> newestAbove(const QVersionNumber& current) const;
    // The page where the user can download an item by hand: its own, else the channel's.
    QUrl downloadPage(const AppcastItem& item) const;
};
