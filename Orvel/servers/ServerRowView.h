#pragma once

#include "app/ServerRow.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

class MacTheme;

// A catalogue server in the server list: a 250 x 44 capsule with the flag, the country centred
// and the favourite heart. The whole capsule is one button named after the country (checked
// while it is the current server); the heart is a button of its own inside it. While the list
// scrolls the row shows no hover look, but it keeps the pointer's state, so the look comes back
// when scrolling ends under a still pointer. Keyboard focus shows as a ring on the row or the
// heart, and the heart shows while either has it, so Tab reaches it on any row.
class ServerRowView final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize {250, 44};

    struct Colors {
        QColor fill;
        QColor text; // the name and the heart
        std::optional<QColor> edge; // 1 point inside the capsule; none is clear
        bool operator==(const Colors&) const = default;
    };
    struct Look {
        bool dark = false;
        bool hot = false; // the pointer is over the row and the list is still
        bool pinned = false;
        bool current = false;
    };
    static Colors colors(const Look& look);

    struct Heart {
        bool shown = false;
        QString symbol; // "heart" or "heart.fill"
        QColor color;
        bool operator==(const Heart&) const = default;
    };
    static Heart heart(const Look& look, bool favourite, bool pointerOnHeart, bool scrolling);

    ServerRowView(MacTheme& theme, const ServerRow& row, bool isPinned, bool isCurrent, std::function<void()> onSelect,
                  std::function<void()> onToggleFavourite, QWidget* parent = nullptr);

    const ServerRow& row() const { return m_row; }
    void setRow(const ServerRow& row);
    bool isPinned() const { return m_pinned; }
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    void setScrolling(bool scrolling);
    // Where the pointer is, as the row's enter and leave events keep it.
    bool hoveringPointer() const { return m_hovering; }
    bool hoveringHeartPointer() const { return m_hoveringHeart; }
    // Where the pointer is, in the row's coordinates, when the row moved under it: Qt sends enter
    // and leave only when the pointer moves.
    void setPointer(const std::optional<QPoint>& pos);
    Look look() const;
    Heart heartLook() const;
    QAbstractButton* heartButton() const { return m_heart; }

    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void nextCheckState() override { }

private:
    friend class ServerRowHeart;
    void applyRow(const ServerRow& row);
    void setHoveringHeart(bool hovering);
    void refresh();

    MacTheme& m_theme;
    ServerRow m_row;
    bool m_pinned;
    bool m_current;
    bool m_scrolling = false;
    bool m_hovering = false;
    bool m_hoveringHeart = false;
    std::optional<QString> m_flag;
    QAbstractButton* m_heart;
};
