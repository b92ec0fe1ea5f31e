#pragma once

#include "messages/InAppMessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// A short paged presentation of what a release brings: a picture, headline and feature rows per
// page, optionally the quantum-safe switch on the first page, and on the last page a primary
// button that hands an action back and an optional secondary one that only closes.
//
// One announcement is built into the app (builtIn()); nothing builds one from service data. The
// model still carries the forms such data would need, but the screen never loads a remote picture.
struct WhatsNewAnnouncement {
    // A picture: a named image of the app's resources, or an address with an optional dark variant.
    struct Picture {
        struct Remote {
            QUrl url;
            std::optional<QUrl> dark;
            friend bool operator==(const Remote&, const Remote&) = default;
        };
        std::variant<QString, Remote> source;

        static Picture asset(const QString& name) { return {name}; }
        static Picture remote(const QUrl& url, std::optional<QUrl> dark = std::nullopt) { return {Remote {url, dark}}; }
        // The asset's name; empty for a remote picture.
        QString assetName() const;

        friend bool operator==(const Picture&, const Picture&) = default;
    };

    struct Row {
        QString symbol; // a symbol name of the app's symbol set
        QString title;
        QString line; // empty: none

        // The row whose title and line are the texts of key + "Title" and key + "Body".
        static Row localized(const QString& symbol, const QString& key);

        friend bool operator==(const Row&, const Row&) = default;
    };

    // A page of numbered steps: counted as a second page but not drawn.
    struct Steps {
        std::optional<Picture> picture;
        QString pictureAlt;
        QString title;
        QList<Row> items;
        friend bool operator==(const Steps&, const Steps&) = default;
    };

    struct Page {
        Picture picture;
        QString pictureAlt;
        QString headline;
        QList<Row> rows;
        friend bool operator==(const Page&, const Page&) = default;
    };

    // The screens an announcement, or a message's open-screen action, can name.
    enum class Screen { breachScanner, breachAddEmail, servers, settings, account, myServer };

    // What the primary button asks for: a screen, or a server-sent message's action.
    using Action = std::variant<Screen, InAppMessage::Action>;

    QString id;
    Picture picture;
    QString pictureAlt; // carried, not shown
    QString chip;       // empty: no tag
    QString headline;
    QString body; // empty: none
    QList<Row> rows;
    std::optional<Steps> steps;
    std::optional<Page> next;
    bool quantumSwitch = false;
    QString actionLabel;
    std::optional<Action> action;
    QString secondary; // empty: no secondary button

    friend bool operator==(const WhatsNewAnnouncement&, const WhatsNewAnnouncement&) = default;

    static inline const QString seenKey = QStringLiteral("whatsNewSeen.3.11");
    static inline const QString builtInID = QStringLiteral("release-3.11.0");

    // The release's announcement, its texts looked up now.
    static WhatsNewAnnouncement builtIn();

    // Whether the built-in announcement is due: the app's short version starts with "3.11" and the
    // seen flag is not set. Reads the process and the standard defaults; writes nothing.
    static bool shouldShowBuiltIn();

    // The rule on given inputs. Outside test builds the test launch is not honoured.
    struct Launch {
        QStringList arguments;
        bool testVariable = false; // the test launch's variable is in the environment
        std::optional<QString> shortVersion;
        bool seen = false;
    };
    static bool shouldShowBuiltIn(const Launch& launch);

    static QString rawValue(Screen screen);
    // None for any other word (compared exactly).
    static std::optional<Screen> screen(const QString& rawValue);
};

// Screens hash as their words.
size_t qHash(WhatsNewAnnouncement::Screen screen, size_t seed = 0);
