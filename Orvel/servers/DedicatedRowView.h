#pragma once

#include "catalogue/DedicatedIP.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

class MacTheme;

// One of the account's dedicated IPs or personal servers in the server list: a 250 x 44 capsule
// with the flag, the name (or the pending text) and, under it, the entry's status note. The whole
// capsule is one button for assistive technology, named with the name it shows and described by
// the address (or the pending text) and the note.
class DedicatedRowView final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize {250, 44};

    static QColor foreground(bool dark);
    static QColor noteColor(bool dark);
    static QColor fill(bool dark, bool pending, bool hovering);
    // What assistive technology reads for an entry at a moment: the shown name (the place while
    // pending), then its address (or the pending text) and status note.
    static QString accessibleLabel(const DedicatedIP& entry);
    static QString accessibleDetail(const DedicatedIP& entry, const QDateTime& now);

    DedicatedRowView(MacTheme& theme, const DedicatedIP& entry, bool isCurrent, std::function<void()> onSelect,
                     QWidget* parent = nullptr);

    const DedicatedIP& entry() const { return m_entry; }
    void setEntry(const DedicatedIP& entry);
    void setCurrent(bool current);
    bool hovering() const { return m_hovering; }
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void nextCheckState() override { }

private:
    void applyEntry(const DedicatedIP& entry);

    MacTheme& m_theme;
    DedicatedIP m_entry;
    std::optional<QString> m_flag;
    bool m_hovering = false;
};
