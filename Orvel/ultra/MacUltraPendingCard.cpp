/*
 * Builds a fixed card at construction: a spinner centred on a painted tile, with a title and a
 * wrapping line beside it. Nothing is updated later except the tile's colour, which follows the
 * theme at each paint.
 */
#include "ultra/MacUltraPendingCard.h"

#include "MacTheme.h"
#include "ui/Accessibility.h"
#include "ui/Shapes.h"
#include "ui/Spinner.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The washed 30-point tile behind the spinner.
class SpinnerTile final : public QWidget {
public:
    SpinnerTile(MacTheme& theme, QWidget* parent = nullptr) : QWidget(parent), m_theme(&theme) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The wash is picked at paint time, so a repaint after a theme change is enough to get the
        // new colour. With the theme gone the light wash is used.
        painter.fillPath(ui::continuousRoundedRect(QRectF(rect()), 8), ultra::tileWash(m_theme && m_theme->isDark()));
    }

private:
    QPointer<MacTheme> m_theme;
};

} // namespace

MacUltraPendingCard::MacUltraPendingCard(MacTheme& theme, QWidget* parent) : ui::MenuCard(theme, {}, 0, parent)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* tile = new SpinnerTile(theme);
    m_spinner = new ui::Spinner(MacTheme::blue(), 14, tile);
    // Centres the spinner by hand, as the tile has no layout: (30 - 14) / 2 = 8 on each side.
    // Change this offset together with the tile's or the spinner's size.
    m_spinner->move(8, 8);
    row->addWidget(tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString title = UltraText::lookup(QStringLiteral("r2PendTitle"));
    const QString line = UltraText::lookup(QStringLiteral("r2PendLine"));
    m_title = ultra::toneLabel(theme, title, 14, ultra::Tone::primary);
    QLabel* explanation = ultra::toneLabel(theme, line, 12, ultra::Tone::secondary);
    explanation->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(explanation);
    row->addLayout(texts, 1);
    addContent(body);
    // One element for assistive technology: the title and the line together.
    ui::accessibility(this, {title + QStringLiteral(", ") + line, {}, QStringLiteral("ultra.pending")});
    // The card itself already carries both texts, so its parts are hidden; otherwise they could be
    // read a second time.
    for (QWidget* part : {static_cast<QWidget*>(tile), static_cast<QWidget*>(m_title), static_cast<QWidget*>(explanation)})
        ui::hideFromAccessibility(part);
}
