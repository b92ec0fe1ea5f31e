#pragma once

#include "ultra/UltraServerPage.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

class MacTheme;
class QPainter;

// One bar per member of a personal server, as wide as the member's share of this month's
// traffic (never under 18 points), with the member's initial under it; the user's own bar in
// the full accent, the others' lighter. Read as one element listing every member's traffic.
class MacUltraTrafficBars : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kHeight = 28;
    static constexpr qreal kBarHeight = 7;
    static constexpr qreal kSpacing = 3;
    static constexpr qreal kMinimumWidth = 18;

    struct Column {
        QRectF bar;
        QString initial;
        bool isYou = false;
    };

    // The sum of the members' counts, held at the largest count when it would overflow.
    static qint64 total(const QList<UltraUser>& users);
    // Each member's column laid out over a width, left to right.
    static QList<Column> layout(const QList<UltraUser>& users, qreal width);
    static void draw(QPainter& painter, const QList<UltraUser>& users, const QRectF& rect, bool dark);
    // "O 120 MB, M 27.3 MB".
    static QString accessibleText(const QList<UltraUser>& users);

    explicit MacUltraTrafficBars(MacTheme& theme, QWidget* parent = nullptr);
    void setUsers(const QList<UltraUser>& users);
    const QList<UltraUser>& users() const { return m_users; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MacTheme> m_theme;
    QList<UltraUser> m_users;
};
