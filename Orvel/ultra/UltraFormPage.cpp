/*
 * Provides the sub-pages' frame and the form built on it: a back button floating over a scrolling
 * column, holding a card with fields, an error line and a submit capsule. The form keeps two
 * flags, whether it can submit and whether it is working, and each change goes through restyle,
 * which brings the capsule, its enabled state and the spinner into line. A click, Return and Enter
 * all end in trySubmit, which checks the flags before running the owner's action. The owner
 * reports progress back through setWorking and setError. The field and segment widgets wrap the
 * shared controls and pass their signals on.
 */
#include "ultra/UltraFormPage.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/DigitsOnly.h"
#include "ui/Environment.h"
#include "ui/IconButtons.h"
#include "ui/MenuCard.h"
#include "ui/RefusalLine.h"
#include "ui/Segmented.h"
#include "ui/Shapes.h"
#include "ui/SnapshotScroll.h"
#include "ui/SnapshotTextField.h"
#include "ui/Spinner.h"
#include "ui/Text.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

// Hands back two things: the scroll as the result and, through the reference, the column to fill.
// The column ends in a stretch, so new content must go in before its last item, as addContent
// does.
ui::SnapshotScroll* scrollingColumn(QWidget* parent, QVBoxLayout*& column)
{
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    // The 70 at the top leaves room for the back button, which floats over the scroll and does not
    // move with it.
    column->setContentsMargins(16, 70, 16, 24);
    column->setSpacing(14);
    column->addStretch(1); // everything stays at the top
    return new ui::SnapshotScroll(content, parent);
}

MacUltraPage::MacUltraPage(MacTheme& theme, std::function<void()> back, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_backAction(std::move(back))
{
    m_scroll = scrollingColumn(this, m_column);
    // The lambda reads the member, since the parameter has been moved from. An empty action makes
    // the button do nothing.
    m_back = new ui::RoundBackButton(theme, [this] {
        if (m_backAction)
            m_backAction();
    }, this);
    // Escape leaves any sub-page, as the back button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works only while the focus is on this page or inside it, so Escape elsewhere in the window
    // is not taken.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_backAction)
            m_backAction();
    });
}

void MacUltraPage::addContent(QWidget* content)
{
    // Everything stays at the top; the stretch at the end takes the rest.
    m_column->insertWidget(m_column->count() - 1, content);
}

void MacUltraPage::setCornerInsets(const ui::CornerInsets& insets)
{
    m_insets = insets;
    // New insets move the back button without any change of size, so the placing is redone by
    // hand; null marks that there is no real event.
    resizeEvent(nullptr);
}

void MacUltraPage::resizeEvent(QResizeEvent* event)
{
    // The base class must not be given the null event that setCornerInsets passes.
    if (event)
        QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    const QSize button = m_back->sizeHint();
    // The button's 44-point frame holds a 30-point disc: the disc sits at the insets.
    m_back->setGeometry(int(m_insets.side) - 7, int(m_insets.top) - 7, button.width(), button.height());
    // The scroll covers the whole page, so the button has to lie above it to be seen and clicked.
    m_back->raise();
}

QPainterPath SubmitCapsuleStyle::hitShape(const QRectF& rect) const
{
    return ui::capsule(rect);
}

// The capsule dims only when the form cannot be submitted; while working it keeps its full colour
// if canSubmit holds.
void SubmitCapsuleStyle::draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
                              const ui::ButtonState& state) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = MacTheme::green();
    fill.setAlphaF(canSubmit ? 1.0f : float(kDimmed));
    painter.fillPath(ui::capsule(rect), fill);
    // Set after the fill, so a press fades the title alone, at once and not in steps.
    if (state.press > 0)
        painter.setOpacity(ui::kPlainPressedOpacity);
    // While working the title makes way for the spinner centred in the same button. In still
    // pictures it stays; restyle hides the spinner by the matching condition.
    if (!working || still) {
        painter.setFont(content.font);
        painter.setPen(Qt::white);
        painter.drawText(rect.adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextSingleLine, content.text);
    }
    painter.restore();
}

// The card's order is fixed here: line, fields, error, button. Fields come later through addField,
// into a layout of their own that keeps their place above the error.
UltraFormPage::UltraFormPage(MacTheme& theme, const QString& title, const std::optional<QString>& line, const QString& button,
                             std::function<void()> back, std::function<void()> submit, QWidget* parent)
    : MacUltraPage(theme, std::move(back), parent), m_submitAction(std::move(submit))
{
    m_card = new ui::MenuCard(theme, title, 0);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 6, 16, 16);
    column->setSpacing(12);
    if (line) {
        QLabel* lineLabel = ultra::toneLabel(theme, *line, 12, ultra::Tone::secondary);
        lineLabel->setWordWrap(true);
        column->addWidget(lineLabel);
    }
    m_fields = new QVBoxLayout;
    m_fields->setSpacing(12);
    column->addLayout(m_fields);
    m_error = ultra::toneLabel(theme, QString(), 12, ultra::Tone::red);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("ultra.sheetError"));
    // Hidden until setError gives it text, so it takes no room in the card.
    m_error->hide();
    column->addWidget(m_error);
    column->addSpacing(2);
    m_submit = new ui::StyledButton(theme);
    m_submit->setText(button);
    m_submit->setFont(design::Font::system(14, QFont::DemiBold));
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_submit->setFixedHeight(int(SubmitCapsuleStyle::kHeight));
    ui::accessibility(m_submit, {button, {}, QStringLiteral("ultra.sheetSubmit")});
    connect(m_submit, &QAbstractButton::clicked, this, &UltraFormPage::trySubmit);
    // A layout inside the button keeps the spinner in the middle whatever width the button gets.
    auto* centre = new QHBoxLayout(m_submit);
    centre->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ui::Spinner(Qt::white, 16);
    m_spinner->hide();
    centre->addWidget(m_spinner, 0, Qt::AlignCenter);
    column->addWidget(m_submit);
    m_card->addContent(body);
    addContent(m_card);
    // Return and keypad Enter are different keys in Qt, so each needs its own shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &UltraFormPage::trySubmit);
    }
    // Comes last, as it uses both the button and the spinner.
    restyle();
}

void UltraFormPage::addField(QWidget* field)
{
    m_fields->addWidget(field);
}

void UltraFormPage::setCanSubmit(bool canSubmit)
{
    m_canSubmit = canSubmit;
    restyle();
}

// The page does not set or clear this flag by itself: the owner turns it on when its work starts
// and off when it ends, or the form stays locked.
void UltraFormPage::setWorking(bool working)
{
    m_working = working;
    restyle();
}

// None clears and hides the line. A string that is present but empty still shows it, blank.
void UltraFormPage::setError(const std::optional<QString>& error)
{
    ui::setPlainText(m_error, error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// The shortcuts do not go through the button, so its disabled state would not stop them; the flags
// are checked here for every path. The action should call setWorking itself if a second submit
// must wait.
void UltraFormPage::trySubmit()
{
    if (!m_canSubmit || m_working || !m_submitAction)
        return;
    m_submitAction();
}

bool UltraFormPage::event(QEvent* event)
{
    // Still pictures show the capsule's title in place of the spinner.
    if (event->type() == ui::Environment::changedEvent())
        restyle();
    return MacUltraPage::event(event);
}

// Must run after any change to the two flags. Able and working, for example, gives a full green
// capsule that is disabled, with the spinner in place of the title.
void UltraFormPage::restyle()
{
    const bool canSubmit = m_canSubmit;
    const bool working = m_working;
    // The style maker may run later, so it holds copies of the flags and a guarded pointer to the
    // button, and does not reach back into the page.
    QPointer<ui::StyledButton> button = m_submit;
    m_submit->setStyleFor([canSubmit, working, button](bool) {
        auto style = std::make_shared<SubmitCapsuleStyle>();
        style->canSubmit = canSubmit;
        style->working = working;
        style->still = button && ui::Environment::isSnapshotting(button);
        return style;
    });
    m_submit->setEnabled(canSubmit && !working);
    // The exact opposite of the style's test for drawing the title. The two must change together,
    // or the capsule shows both or neither.
    const bool spinning = working && !ui::Environment::isSnapshotting(m_submit);
    m_spinner->setVisible(spinning);
    m_submit->update();
}

// The label serves as the accessible name even when showsLabel is false and no visible label is
// made.
UltraMacField::UltraMacField(MacTheme& theme, const QString& label, const QString& prompt, std::optional<ui::MacFieldKind> kind,
                             bool showsLabel, const QString& identifier, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    if (showsLabel) {
        m_label = formGroupLabel(theme, label);
        column->addWidget(m_label);
    }
    // The field's ground: a rounded fill edged inside in the scheme's colours.
    class Ground final : public QWidget {
    public:
        explicit Ground(MacTheme& theme) : m_theme(&theme) { setFixedHeight(34); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The guarded pointer turns null if the theme goes first; the ground then paints in
            // its light colours.
            const bool dark = m_theme && m_theme->isDark();
            const ui::Shape shape = ui::Shape::continuous(QRectF(rect()), 8);
            painter.fillPath(shape.path(), dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : MacTheme::cloud());
            ui::strokeInside(painter, shape, QPen(dark ? MacTheme::indigo() : MacTheme::haze(), 1));
        }

    private:
        QPointer<MacTheme> m_theme;
    };
    auto* ground = new Ground(theme);
    auto* inside = new QHBoxLayout(ground);
    inside->setContentsMargins(12, 0, 12, 0);
    // The same tone and 0.7 opacity as in the palette set below; keep both in step.
    QColor promptColor = ultra::color(ultra::Tone::secondary, theme.isDark());
    promptColor.setAlphaF(0.7f);
    m_input = new ui::SnapshotTextField(prompt, false, design::Font::system(14), promptColor, kind, UltraText::tableName());
    m_input->setAttribute(Qt::WA_TranslucentBackground);
    m_input->setObjectName(identifier);
    m_input->setAccessibleName(label);
    // The theme is captured by reference, so it has to outlive the field. The base is transparent
    // to let the ground show through.
    theme.follow(m_input, [this, &theme](design::OrvelColorScheme) {
        const bool dark = theme.isDark();
        QPalette palette = m_input->palette();
        palette.setColor(QPalette::Text, ultra::color(ultra::Tone::primary, dark));
        palette.setColor(QPalette::Base, Qt::transparent);
        QColor prompt = ultra::color(ultra::Tone::secondary, dark);
        prompt.setAlphaF(0.7f);
        palette.setColor(QPalette::PlaceholderText, prompt);
        m_input->setPalette(palette);
    });
    inside->addWidget(m_input);
    column->addWidget(ground);
    connect(m_input, &QLineEdit::textChanged, this, &UltraMacField::textChanged);
}

// Meant to be called once, as each call adds another refusal line under the field. The validator
// is given that line along with the text to explain a refusal.
void UltraMacField::takeDigitsOnly()
{
    m_refusal = new ui::RefusalLine;
    m_refusal->setAlignment(Qt::AlignLeading);
    layout()->addWidget(m_refusal);
    m_input->setValidator(new ui::DigitsOnly(m_input, m_refusal, L10n(QStringLiteral("fieldDigitsOnly"))));
}

QString UltraMacField::text() const
{
    return m_input->text();
}

// QLineEdit also emits textChanged for text set from code, so filling in a field notifies
// listeners as typing does.
void UltraMacField::setText(const QString& text)
{
    m_input->setText(text);
}

UltraMacSegments::UltraMacSegments(MacTheme& theme, const QStringList& titles, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_segmented = new ui::Segmented(theme, [](bool dark) {
        ui::SegmentedLook look;
        look.segment = {24, 24};
        look.background = dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : MacTheme::cloud();
        look.selectedFill = MacTheme::blue();
        look.selectedText = MacTheme::snow();
        look.text = ultra::color(ultra::Tone::primary, dark);
        look.font = design::Font::system(12);
        look.selectedFont = design::Font::system(12, QFont::DemiBold);
        return look;
    });
    m_segmented->setSegments(titles);
    // The segments share the width.
    m_segmented->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The segments exist only after setSegments, so their size policies are set here, one by one.
    for (int i = 0; i < m_segmented->count(); ++i)
        m_segmented->segment(i)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_segmented);
    // The selection is updated before the signal goes on, so a listener that asks selectedIndex
    // gets the new segment.
    connect(m_segmented, &ui::Segmented::chosen, this, [this](int index) {
        m_segmented->setSelectedIndex(index);
        Q_EMIT chosen(index);
    });
}

int UltraMacSegments::selectedIndex() const
{
    return m_segmented->selectedIndex();
}

void UltraMacSegments::setSelectedIndex(int index)
{
    m_segmented->setSelectedIndex(index);
}

// Hidden from accessibility because the control it heads carries its own name, as UltraMacField
// does; otherwise the same words would be read twice.
QLabel* formGroupLabel(MacTheme& theme, const QString& text)
{
    QLabel* label = ultra::toneLabel(theme, text, 12, ultra::Tone::secondary, QFont::Medium);
    ui::hideFromAccessibility(label);
    return label;
}
