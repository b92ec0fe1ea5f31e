#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The short code a television shows while it waits to be signed in, and the links that carry it.
// A code is eight characters of an alphabet without look-alikes (no 0, 1, I or O), shown and sent
// as "XXXX-XXXX". Links are outside input: they are read defensively and yield only a complete,
// normalised code. Static only; any thread.
class DeviceUserCode {
public:
    DeviceUserCode() = delete;

    // "23456789ABCDEFGHJKLMNPQRSTUVWXYZ"
    static const QSet<QChar>& alphabet();
    static constexpr int length = 8;

    // Upper-cased, white space, "-", U+2010 and U+2013 removed (every other character stays), and
    // one "-" after the fourth character once there are at least five. Characters are what the
    // user sees (grapheme clusters).
    static QString normalized(const QString& text);
    // The normalised text, without its "-", is exactly `length` characters of the alphabet.
    static bool isComplete(const QString& text);
    // The code of a television link: the site host (or "www." and the site host), the path
    // "tv/<code>" in any letter case, a trailing "/" allowed; query and fragment ignored. None
    // unless the code is complete.
    static std::optional<QString> fromUrl(const QUrl& url);

    // The public web site's host that code links use: "orvel.app" unless set.
    static QString siteHost();
    static void setSiteHost(const QString& host);
    // The television page a start reply without one falls back to: https, the site host, "/tv".
    static QString defaultVerificationURI();
};
