#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One server-sent message: a celebration at launch, a card above the server list, an entry in
// the menu, or a What's New payload that is kept but never shown.
//
// Title, body and action label are service text: plain text, shown exactly as received and never
// as markup or as a localisation key. An action's URL is always https.
struct InAppMessage {
    enum class Kind { celebration, card, menu, whatsNew };
    enum class Show { once, untilClosed, always };

    struct Action {
        enum class Kind { openURL, openScreen };

        QString label;
        Kind type = Kind::openURL;
        std::optional<QUrl> url;       // openURL only; https
        std::optional<QString> screen; // openScreen only

        friend bool operator==(const Action&, const Action&) = default;

        // What a click on an open-url action opens: its URL, checked once more to be https;
        // none for any other action.
        std::optional<QUrl> link() const;

        // Lenient reading of a feed action; none when it cannot be used.
        static std::optional<Action> from(const QJsonObject& json);
        // The stored form; fromStored is strict.
        QJsonObject toStored() const;
        static std::optional<Action> fromStored(const QJsonObject& json);
    };

    QString id;
    Kind kind = Kind::card;
    QStringList placement;
    Show show = Show::once;
    std::optional<QDateTime> starts; // inclusive lower bound
    std::optional<QDateTime> ends;   // inclusive upper bound
    QString title;
    QString body;
    bool confetti = false;
    std::optional<Action> action;
    std::optional<QString> whatsNewJSON;

    friend bool operator==(const InAppMessage&, const InAppMessage&) = default;

    // Whether a card of this message offers a close button.
    bool isClosable() const { return kind == Kind::celebration || show != Show::always; }

    // Lenient reading of one feed message; none when it is dropped.
    static std::optional<InAppMessage> from(const QJsonObject& json);
    // The stored form; fromStored is strict (any missing key or unknown word fails).
    QJsonObject toStored() const;
    static std::optional<InAppMessage> fromStored(const QJsonObject& json);

    static QString kindWord(Kind kind);
    static QString showWord(Show show);
};
