/*
 * Keeps the quantum-safe switch and the model in step, and paints the card behind them. A click
 * runs write(), which hands the new value to the model. The model's two change signals run
 * follow(), which sets the switch, its lock and the note from what the model holds then. The card
 * keeps no copy of the option, so a change made elsewhere shows here too.
 */
#include "messages/QuantumSafeCard.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "resources/L10n.h"
#include "ui/BrandSwitch.h"
#include "ui/MenuRow.h"
#include "ui/Shapes.h"
#include "ui/Text.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

QuantumSafeCard::QuantumSafeCard(AppModel& model, MacTheme& theme, analytics::AnalyticsQuantumSafeSource source,
                                 Colors colors, std::function<void()> onConfetti, QWidget* parent)
    : QWidget(parent), m_model(model), m_source(source), m_colors(std::move(colors)), m_onConfetti(std::move(onConfetti))
{
    const QString label = L10n(QStringLiteral("wn311QsSwitchLabel"), l10n::menuLocalizable);
    m_label = ui::plainLabel(label, design::Font::system(15, QFont::DemiBold));
    m_label->setWordWrap(true);
    m_switch = new ui::BrandSwitch(theme, label);
    m_switch->setObjectName(QStringLiteral("quantumSafe.switch"));
    m_note = ui::plainLabel(L10n(QStringLiteral("settingsLockedWhileConnected")), design::Font::system(12));
    m_note->setWordWrap(true);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new ui::MenuIcon(theme, QStringLiteral("atom"), {}, MacTheme::blue()), 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(6);
    // The side margins are measured from the widget's edge, not the card's: 24 + 16 = 40, while
    // paintEvent() starts the surface at 24, so the content sits 16 inside the border.
    stack->setContentsMargins(kOuterInset + 16, 13, kOuterInset + 16, 13);
    stack->addLayout(row);
    stack->addWidget(m_note);

    // The switch shows the model; only the user's own flips are written back.
    connect(m_switch, &QAbstractButton::clicked, this, &QuantumSafeCard::write);
    connect(&model, &AppModel::postQuantumChanged, this, &QuantumSafeCard::follow);
    connect(&model, &AppModel::stateChanged, this, &QuantumSafeCard::follow);
    setColors(m_colors);
    // The signals only tell of later changes, so the first state has to be read here.
    follow();
}

void QuantumSafeCard::setColors(const Colors& colors)
{
    m_colors = colors;
    ui::setLabelColor(m_label, colors.ink);
    ui::setLabelColor(m_note, colors.secondary);
    update();
}

bool QuantumSafeCard::isLocked() const
{
    // Every state but disconnected locks the switch, including the ones on the way up or down.
    return m_model.state() != ConnectionState::disconnected;
}

void QuantumSafeCard::write(bool on)
{
    // The model reports the change with the source it holds at the moment of the write.
    m_model.setPostQuantumSource(m_source);
    // The source must be set before this call and put back to settings after it; otherwise later
    // changes from elsewhere would carry this card's source.
    m_model.setPostQuantum(on);
    m_model.setPostQuantumSource(analytics::AnalyticsQuantumSafeSource::settings);
    if (on && m_onConfetti)
        m_onConfetti();
}

void QuantumSafeCard::follow()
{
    // setChecked() does not emit clicked(), so following the model never leads back into write()
    // or sets off confetti.
    if (m_switch->isChecked() != m_model.postQuantum())
        m_switch->setChecked(m_model.postQuantum());
    const bool locked = isLocked();
    m_switch->setEnabled(!locked);
    m_note->setVisible(locked);
}

void QuantumSafeCard::drawSurface(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& line)
{
    // Saving and restoring keeps the antialiasing hint from leaking into a caller's further
    // drawing on the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ui::continuousRoundedRect(rect, kRadius), fill);
    ui::strokeInside(painter, ui::Shape::continuous(rect, kRadius), QPen(line, 1));
    painter.restore();
}

void QuantumSafeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawSurface(painter, QRectF(rect()).adjusted(kOuterInset, 0, -kOuterInset, 0), m_colors.card, m_colors.line);
}
