#pragma once

#include "BreachPalette.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

// A capsule naming one exposed data class, optionally followed by a bold count. Sensitive data
// classes are set in the alert colours. The same capsule, in a look given by the caller, makes
// the status pills of the breach detail.
class BreachChip : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        QColor text;
        QColor fill;
        qreal horizontalPadding = 10;
        qreal verticalPadding = 4;
    };

    // text is already localized; size is the font size in points.
    BreachChip(const QString& text, bool sensitive, const BreachPalette& palette, qreal size,
               std::optional<qint64> count = std::nullopt, QWidget* parent = nullptr);
    BreachChip(const QString& text, const Look& look, QWidget* parent = nullptr);

    static Look chipLook(bool sensitive, const BreachPalette& palette, qreal size);
    // The count as shown after the text.
    static QString countText(qint64 count);

    QString text() const { return m_text; }
    std::optional<qint64> count() const { return m_count; }
    const Look& look() const { return m_look; }

    static QSizeF size(const QString& text, std::optional<qint64> count, const Look& look);
    static void draw(QPainter& painter, const QRectF& rect, const QString& text, std::optional<qint64> count, const Look& look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QFont countFont(const Look& look);
    void measure();

    QString m_text;
    std::optional<qint64> m_count;
    Look m_look;
    QSize m_size;
};
