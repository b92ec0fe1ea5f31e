/*
 * Lays the prompt out as a centred column and floats two widgets outside it: the mesh background
 * under everything and the header with the close button on top. The layout does not place these
 * two, so setCornerInsets() and resizeEvent() set their geometry by hand, and showEvent() restores
 * their stacking. Leaving goes through close(), which only calls the owner's action. Colours come
 * from colors() and reach the texts and the card through applyScheme().
 */
#include "messages/QuantumSafeScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "messages/AnnouncementPicture.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/HeadingLabel.h"
#include "ui/IconButtons.h"
#include "ui/Keys.h"
#include "ui/Text.h"

#include <Colors.h>
#include <DriftingMeshBackground.h>
#include <Fonts.h>
#include <Gradients.h>

#include "platform/Clock.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

QuantumSafeScreen::QuantumSafeScreen(AppModel& model, MacTheme& theme, analytics::AnalyticsQuantumSafeSource source,
                                     Action onConfetti, Action onOpenedOn, Action onClose, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_source(source)
    , m_onOpenedOn(std::move(onOpenedOn))
    , m_onClose(std::move(onClose))
{
    ui::accessibility(this, {{}, {}, QStringLiteral("quantumSafe")});
    m_background = new design::DriftingMeshBackground(design::MeshPalette::serverListLight(), false, this);
    m_background->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_close = new ui::RoundCloseButton(theme, QStringLiteral("closeHelp"), [this] { close(); });
    m_close->setObjectName(QStringLiteral("quantumSafe.close"));
    // The window-wide context lets Escape work wherever the focus is in the window, not just
    // inside this widget.
    ui::bindKey(this, QKeySequence(Qt::Key_Escape), [this] { close(); }, Qt::WindowShortcut);
    m_header = new QWidget;
    auto* header = new QHBoxLayout(m_header);
    header->addStretch(1);
    header->addWidget(m_close);

    m_title = new ui::HeadingLabel(L10n(QStringLiteral("planQuantumSafe"), l10n::ultraLocalizable));
    m_title->setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 26));
    m_title->setObjectName(QStringLiteral("quantumSafe.title"));
    m_hint = ui::plainLabel(L10n(QStringLiteral("pqHint"), l10n::menuLocalizable), design::Font::system(13));
    for (QLabel* label : {m_title, m_hint}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    m_title->setContentsMargins(24, 18, 24, 0);
    m_hint->setContentsMargins(40, 8, 40, 0);

    // The confetti action is moved on to the card, so unlike the other two actions it has no
    // member here.
    m_card = new QuantumSafeCard(model, theme, source, colors(theme.isDark()), std::move(onConfetti));

    // The free height parts one to two: above the picture, below the card.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    // With 300 points of free height this stretch takes 100 and the one after the card takes 200.
    column->addStretch(1);
    column->addWidget(new AnnouncementPicture(QStringLiteral("wnPicQS"), kPictureFrame), 0, Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addWidget(m_hint);
    column->addSpacing(28);
    column->addWidget(m_card);
    column->addStretch(2);
    // The header sits over the content, not above it.
    m_header->setParent(this);
    // Once out of the column the header takes up no height there, and from here on its geometry is
    // only what this class gives it.
    column->removeWidget(m_header);
    setCornerInsets({});

    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });
}

QuantumSafeCard::Colors QuantumSafeScreen::colors(bool dark)
{
    if (dark)
        return {QColor(238, 242, 255), QColor(169, 179, 211), QColor(26, 35, 80), QColor(46, 58, 110)};
    // The values follow the field order of Colors: ink, secondary, card, line. Swapping two would
    // still compile, as all four are colours.
    return {design::Color::brandNavy().resolve({}), QColor(99, 101, 102), Qt::white, QColor(220, 226, 239)};
}

void QuantumSafeScreen::setCornerInsets(const ui::CornerInsets& insets)
{
    // The stretch in the header pushes the button to the right, so the side inset goes on the
    // right margin only. Fractions are cut off: 12.7 becomes 12.
    m_header->layout()->setContentsMargins(0, int(insets.top), int(insets.side), 0);
    // The margins count towards the size hint, so the height has to be taken again after they
    // change.
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
}

void QuantumSafeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done on each show, before the early return below, so the background stays behind the column
    // and the close button stays clickable above it.
    m_background->lower();
    m_header->raise();
    // A window restored from the dock is no new appearance.
    if (event->spontaneous())
        return;
    if (m_model.analytics())
        m_model.analytics()->quantumSafePromptShown(m_source);
    // The option is read at the moment of showing. Turning it on later in the open screen does not
    // lead to this call, and turning it off during the 400 ms does not take the call back.
    if (!m_model.postQuantum() || !m_onOpenedOn)
        return;
    // Closing the screen meanwhile does not cancel the call: it goes to whoever holds the screen.
    QObject* receiver = parent() ? parent() : this;
    platform::Clock::shared().schedule(std::chrono::milliseconds(kOpenedOnDelayMs), receiver, m_onOpenedOn);
}

void QuantumSafeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    m_header->setGeometry(0, 0, width(), m_header->sizeHint().height());
}

// Hides QWidget::close() for calls made in this class. It neither hides nor deletes the screen;
// the owner's action has to do that, and without an action nothing happens.
void QuantumSafeScreen::close()
{
    if (m_onClose)
        m_onClose();
}

void QuantumSafeScreen::applyScheme()
{
    const bool dark = m_theme.isDark();
    m_background->setMeshPalette(dark ? design::MeshPalette::serverListDark() : design::MeshPalette::serverListLight());
    const QuantumSafeCard::Colors c = colors(dark);
    ui::setLabelColor(m_title, c.ink);
    ui::setLabelColor(m_hint, c.secondary);
    m_card->setColors(c);
}
