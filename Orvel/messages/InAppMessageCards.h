#pragma once

#include "messages/InAppMessage.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class InAppMessageCard;
class InAppMessages;
class MacTheme;
class QVBoxLayout;

// The message cards of one place, kept in step with the store: the server list's cards (tinted,
// 300 points wide, 16 below each) or the menu's messages (untinted, each inside a menu card).
// A card that comes on screen is reported shown; its close button closes the message in the
// store (for the account it was shown to) and the card folds away over 0.25 s. An open-url
// action opens its https link through the opener, only on the click; other actions do nothing
// here. The column hides itself while it has no card.
class InAppMessageCards final : public QWidget {
    Q_OBJECT
public:
    enum class Place { serverList, menu };
    using URLOpener = std::function<void(const QUrl&)>;

    static constexpr int kServerListWidth = 300;
    static constexpr int kServerListGap = 16;
    static constexpr int kMenuSpacing = 14; // the menu's space between its cards
    static constexpr int kCloseMs = 250;

    InAppMessageCards(MacTheme& theme, InAppMessages& store, Place place, URLOpener openURL, QWidget* parent = nullptr);

    // The cards now listed, in the store's order (one folding away is no longer listed).
    QList<InAppMessageCard*> cards() const;
    InAppMessageCard* card(const QString& id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> box; // the card's frame in the column
        InAppMessageCard* card = nullptr;
        std::optional<QString> shownFor; // the account whose feed the message came from
    };

    QList<InAppMessage> wanted() const;
    void sync();
    void rebuild();
    Item make(const InAppMessage& message);
    void perform(const InAppMessage::Action& action);
    void fold(QWidget* box);
    void markShown();
    void updateVisibility();

    MacTheme& m_theme;
    InAppMessages& m_store;
    Place m_place;
    URLOpener m_openURL;
    QVBoxLayout* m_column;
    QStringList m_order;
    QHash<QString, Item> m_items;
    int m_folding = 0;
    bool m_syncing = false;
    bool m_again = false;
};
