#include "ExtensionApprovalView.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/ActionButtonStyle.h"
#include "ui/FadeEffect.h"
#include "ui/Keys.h"
#include "ui/MacFonts.h"
#include "ui/Stacks.h"
#include "ui/Symbols.h"
#include "ui/Text.h"

#include <Fonts.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

namespace {

// The gear symbol, 56 points high.
class GearSymbol final : public QWidget {
public:
    explicit GearSymbol(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(64, 56);
        setAccessibleName(QString()); // decoration only
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::Symbols::shared().draw(painter, QStringLiteral("gearshape.2"), QRectF(rect()), MacTheme::blue());
    }
};

// The panel's two buttons: the shared action style, 300 by 50 at 15 points, no outline or
// edge, fading when disabled; the same in both schemes.
ui::StyledButton* actionButton(MacTheme& theme, const QString& text, const QString& identifier, const QColor& fill,
                               const QColor& label)
{
    auto* button = new ui::StyledButton(theme);
    button->setButtonStyle(ui::ActionButtonStyle(fill, label, std::nullopt, std::nullopt, 300, 50, 15, true));
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    ui::accessibility(button, {text, {}, identifier});
    return button;
}

ui::TextStyle bodyStyle(bool dark)
{
    ui::TextStyle style;
    style.font = MacFonts::body();
    style.color = dark ? MacTheme::slate() : MacTheme::gray();
    style.alignment = Qt::AlignHCenter | Qt::AlignTop;
    style.lineSpacing = 3;
    return style;
}

} // namespace

ExtensionApprovalView::ExtensionApprovalView(std::function<void()> disconnectModel, MacTheme& theme,
                                             SystemExtensionActivator& activator, QWidget* parent)
    : QWidget(parent)
    , m_disconnectModel(std::move(disconnectModel))
    , m_theme(&theme)
    , m_activator(&activator)
{
    ui::accessibility(this, {{}, {}, QStringLiteral("extensionApproval")});
    auto* gear = new GearSymbol;
    m_title = ui::plainLabel(L10n(QStringLiteral("extensionApprovalTitle"), l10n::direct),
                             design::Font::custom(QStringLiteral("Oswald-Light"), 24));
    m_title->setAlignment(Qt::AlignHCenter);
    m_body = new ui::FitLabel(L10n(QStringLiteral("extensionApprovalBody"), l10n::direct), bodyStyle(theme.isDark()));
    m_body->setFixedWidth(300);
    // A centred stack sizes items by their hint; the wrapped text needs its height for 300 points.
    m_body->setMinimumHeight(m_body->heightForWidth(300));
    m_openSettings = actionButton(theme, L10n(QStringLiteral("extensionApprovalOpenSettings"), l10n::direct),
                                  QStringLiteral("extensionApproval.openSettings"), MacTheme::green(), Qt::white);
    m_cancel = actionButton(theme, L10n(QStringLiteral("extensionApprovalCancel"), l10n::direct),
                            QStringLiteral("extensionApproval.cancel"), MacTheme::lightGray(), MacTheme::charcoal());

    setLayout(ui::vstack({ui::StackItem::gap(150), gear, ui::StackItem::gap(30), m_title, ui::StackItem::gap(16), m_body,
                          ui::StackItem::spacer(), m_openSettings, ui::StackItem::gap(20), m_cancel,
                          ui::StackItem::gap(75)},
                         0));

    QObject::connect(m_openSettings, &QAbstractButton::clicked, this, &ExtensionApprovalView::openSettings);
    QObject::connect(m_cancel, &QAbstractButton::clicked, this, &ExtensionApprovalView::cancel);
    ui::bindKey(this, QKeySequence(Qt::Key_Return), [this] { openSettings(); });
    ui::bindKey(this, QKeySequence(Qt::Key_Enter), [this] { openSettings(); });
    ui::bindKey(this, QKeySequence(Qt::Key_Escape), [this] { cancel(); });

    m_opacity = new ui::FadeEffect(this);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(fadeMs);
    QObject::connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });

    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });
    QObject::connect(&activator, &SystemExtensionActivator::stateChanged, this, &ExtensionApprovalView::applyState);
    if (parent) {
        parent->installEventFilter(this);
        fillParent();
    }
    hide();
    applyState(activator.state());
}

ExtensionApprovalView::~ExtensionApprovalView() = default;

bool ExtensionApprovalView::showsPanel(const SystemExtensionActivator::State& state)
{
    return state.kind() == SystemExtensionActivator::State::Kind::NeedsApproval;
}

void ExtensionApprovalView::applyState(const SystemExtensionActivator::State& state)
{
    const bool show = showsPanel(state);
    if (show == m_shown)
        return;
    m_shown = show;
    m_fade->stop();
    if (show) {
        fillParent();
        raise();
        QWidget::show();
        m_openSettings->setFocus();
    }
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(show ? 1.0 : 0.0);
    m_fade->start();
}

void ExtensionApprovalView::applyScheme()
{
    const bool dark = m_theme && m_theme->isDark();
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, dark ? MacTheme::frost() : MacTheme::ink());
    m_title->setPalette(titlePalette);
    m_body->setTextStyle(bodyStyle(dark));
    update();
}

void ExtensionApprovalView::openSettings()
{
    if (m_activator)
        m_activator->openApprovalSettings();
}

void ExtensionApprovalView::cancel()
{
    // The model first, so the waiting connect is superseded before the wait ends as cancelled.
    if (m_disconnectModel)
        m_disconnectModel();
    if (m_activator)
        m_activator->cancel();
}

void ExtensionApprovalView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme && m_theme->isDark() ? MacTheme::deepNavy() : QColor(Qt::white));
}

bool ExtensionApprovalView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fillParent();
    return QWidget::eventFilter(watched, event);
}

void ExtensionApprovalView::fillParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}
