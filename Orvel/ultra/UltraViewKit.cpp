/*
 * Builds the small widgets that the cards are made of, and shows the model's message as an alert.
 * Labels bind a tone to the theme through a callback, while painted marks work out their colour
 * each time they paint. A row lays out tile, texts and trailing view, and a button can wrap the
 * whole row to make it pressable. The alert helper listens to both the model and its host widget,
 * and clears the model's text when its button is pressed.
 */
#include "ultra/UltraViewKit.h"

#include "MacTheme.h"
#include "ui/Accessibility.h"
#include "ui/AlertPresenter.h"
#include "ui/FiguresLabel.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"
#include "ui/Shapes.h"
#include "ui/Symbols.h"
#include "ui/Text.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"

#include <Fonts.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ultra {

QColor color(Tone tone, bool dark)
{
    switch (tone) {
    case Tone::primary:
        return dark ? MacTheme::frost() : MacTheme::ink();
    case Tone::secondary:
        return dark ? MacTheme::slate() : MacTheme::gray();
    case Tone::accent:
        return MacTheme::blue();
    case Tone::red:
        return MacTheme::red();
    case Tone::green:
        return MacTheme::green();
    }
    return {};
}

QColor tileWash(bool dark)
{
    QColor wash = MacTheme::blue();
    wash.setAlphaF(dark ? 0.2f : 0.12f);
    return wash;
}

namespace {

// The callback keeps a reference to the theme and asks it for isDark() on each call, so the theme
// must outlive the binding.
QLabel* following(MacTheme& theme, QLabel* label, Tone tone)
{
    theme.follow(label, [label, tone, &theme](design::OrvelColorScheme) { ui::setLabelColor(label, color(tone, theme.isDark())); });
    return label;
}

} // namespace

QLabel* toneLabel(MacTheme& theme, const QString& text, qreal size, Tone tone, std::optional<QFont::Weight> weight,
                  QWidget* parent)
{
    return following(theme, ui::plainLabel(text, design::Font::system(size, weight), parent), tone);
}

QLabel* toneFigures(MacTheme& theme, const QString& text, qreal size, Tone tone, std::optional<QFont::Weight> weight)
{
    return following(theme, new ui::FiguresLabel(text, design::Font::system(size, weight)), tone);
}

void followTone(MacTheme& theme, ui::FitLabel* label, Tone tone)
{
    theme.follow(label, [label, tone, &theme](design::OrvelColorScheme) {
        // Starts from the label's present style, so the font, line limit and elision are kept and
        // only the colour changes.
        ui::TextStyle style = label->textStyle();
        style.color = color(tone, theme.isDark());
        label->setTextStyle(style);
    });
}

UltraCardHeader::UltraCardHeader(MacTheme& theme, const QString& title, const std::optional<QString>& trailing, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 2);
    m_title = toneLabel(theme, title, 13, Tone::secondary, QFont::Medium);
    m_title->setAccessibleName(title);
    row->addWidget(m_title);
    row->addStretch(1);
    // The trailing label exists only if text was given here; setTrailing() changes that label and
    // never adds one.
    if (trailing) {
        m_trailing = toneFigures(theme, *trailing, 13, Tone::secondary);
        row->addWidget(m_trailing);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UltraCardHeader::setTrailing(const QString& text)
{
    if (m_trailing)
        ui::setPlainText(m_trailing, text);
}

LetterTile::LetterTile(MacTheme& theme, const QString& letter, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_letter(letter)
{
    setFixedSize(30, 30);
    ui::hideFromAccessibility(this);
}

void LetterTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = m_theme && m_theme->isDark();
    painter.fillPath(ui::continuousRoundedRect(QRectF(rect()), 8), tileWash(dark));
    painter.setPen(color(Tone::accent, dark));
    painter.setFont(design::Font::system(13, QFont::DemiBold));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, m_letter);
}

UltraMacRow::UltraMacRow(MacTheme& theme, const std::optional<Tile>& tile, const QString& title,
                         const std::optional<QString>& subtitle, std::optional<Tone> titleTone, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_trailing(trailing), m_tone(titleTone)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(12);
    if (tile) {
        if (tile->kind == Tile::Kind::letter)
            m_tile = new LetterTile(theme, tile->value);
        else
            m_tile = new ui::MenuIcon(theme, tile->value, {}, MacTheme::blue());
        row->addWidget(m_tile, 0, Qt::AlignVCenter);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    ui::TextStyle style;
    style.font = design::Font::system(14);
    // A long title takes two lines and then loses its middle, so its start and end both stay
    // readable.
    style.lineLimit = 2;
    style.elide = Qt::ElideMiddle;
    m_title = new ui::FitLabel(title, style);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    if (subtitle) {
        m_subtitle = toneLabel(theme, *subtitle, 12, Tone::secondary);
        // The subtitle has no line limit, so the minimum height of 52 set below is a floor that
        // the row can outgrow.
        m_subtitle->setWordWrap(true);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    followTone(theme, m_title, titleTone.value_or(Tone::primary));
}

QString UltraMacRow::title() const
{
    return m_title->text();
}

void UltraMacRow::changeEvent(QEvent* event)
{
    // Qt sends this event to the children of a parent that is disabled or enabled too, so a row
    // inside an UltraRowButton follows the button.
    if (event->type() == QEvent::EnabledChange)
        ui::dimWhileDisabled(this);
    QWidget::changeEvent(event);
}

UltraRowButton::UltraRowButton(MacTheme& theme, UltraMacRow* row, const QString& identifier, QWidget* parent)
    : StyledButton(theme, parent), m_row(row)
{
    setButtonStyle(ui::MenuRowButtonStyle());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
    // Presses and hover over the row reach the button beneath. This covers the row's children as
    // well, so a control given as its trailing view gets no clicks.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::accessibility(this, {row->title(), {}, identifier});
}

QSize UltraRowButton::sizeHint() const
{
    // Both sizes come from the layout holding the row, so the button follows what the row needs.
    return layout()->sizeHint();
}

QSize UltraRowButton::minimumSizeHint() const
{
    return layout()->minimumSize();
}

ConnectedDot::ConnectedDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(8, 8);
    // The dot has no text, so its meaning reaches assistive technology through this name.
    setAccessibleName(UltraText::lookup(QStringLiteral("ultraConnectedNow")));
}

void ConnectedDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MacTheme::green());
    painter.drawEllipse(QRectF(rect()));
}

SymbolMark::SymbolMark(MacTheme& theme, const QString& symbol, QSizeF symbolSize, QSize frame, Tone tone,
                       Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_theme(&theme), m_symbol(symbol), m_size(symbolSize), m_tone(tone), m_alignment(alignment)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::hideFromAccessibility(this);
}

void SymbolMark::setSymbol(const QString& symbol, Tone tone)
{
    m_symbol = symbol;
    m_tone = tone;
    // A repaint is enough: the frame is fixed, so a new symbol moves no layout.
    update();
}

void SymbolMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF at(QPointF(), m_size);
    const QRectF frame(rect());
    // Centred first, then pushed to the right edge if asked; other alignments leave it centred. A
    // 12 by 12 symbol in a 12 by 16 frame starts at 0, 2.
    at.moveCenter(frame.center());
    if (m_alignment & Qt::AlignRight)
        at.moveRight(frame.right());
    ui::Symbols::shared().draw(painter, m_symbol, at, color(m_tone, m_theme && m_theme->isDark()));
}

SymbolMark* chevron(MacTheme& theme)
{
    return new SymbolMark(theme, QStringLiteral("chevron.right"), {12, 12}, {12, 16}, Tone::secondary);
}

CardNote::CardNote(MacTheme& theme, const QString& text, std::optional<Tone> tone, int topInset, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, topInset, 16, 10);
    m_label = toneLabel(theme, text, 12, tone.value_or(Tone::secondary));
    m_label->setWordWrap(true);
    column->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

UltraMessageAlert::UltraMessageAlert(UltraModel& model, QWidget* host, ui::AlertPresenter& alerts)
    : QObject(host), m_model(&model), m_host(host), m_alerts(alerts)
{
    connect(&model, &UltraModel::messageChanged, this, [this] {
        // A text cleared elsewhere also ends the open state, so the next message can be shown.
        if (m_model && !m_model->message())
            m_open = false;
        present();
    });
    host->installEventFilter(this);
    // The model may hold a text from before this object existed, for which no signal will come.
    present();
}

void UltraMessageAlert::present()
{
    // A text that arrives while the host is hidden is not lost: it stays in the model until the
    // host's show event calls here again.
    if (m_open || !m_model || !m_model->message() || !m_host->isVisible())
        return;
    // Set before the alert goes up, so that a trigger arriving meanwhile does not present a second
    // one.
    m_open = true;
    QPointer<UltraModel> model = m_model;
    // The button's action may run after either object is gone, so each is guarded on its own.
    QPointer<UltraMessageAlert> self(this);
    m_alerts.present(m_host->window(), ui::Alert {*m_model->message(), {},
                                                  {{UltraText::lookup(QStringLiteral("ultraOK")),
                                                    ui::AlertButton::Role::defaultAction, [model, self] {
                                                        // Lowered before the text is cleared, because
                                                        // clearing emits messageChanged, which calls
                                                        // present() again straight away.
                                                        if (self)
                                                            self->m_open = false;
                                                        if (model)
                                                            model->setMessage(std::nullopt);
                                                    }}}});
}

bool UltraMessageAlert::eventFilter(QObject* watched, QEvent* event)
{
    // Qt already counts the host as visible when its show event arrives, so the visibility check
    // in present() passes. The event is only watched and still goes on to the host.
    if (watched == m_host && event->type() == QEvent::Show)
        present();
    return QObject::eventFilter(watched, event);
}

QWidget* divider(MacTheme& theme, int inset)
{
    return new ui::MenuDivider(theme, inset);
}

} // namespace ultra
