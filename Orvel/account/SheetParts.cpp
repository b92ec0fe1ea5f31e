#include "SheetParts.h"

#include "LoginFieldChrome.h"
#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/ActionButtonStyle.h"
#include "ui/DigitsOnly.h"
#include "ui/RefusalLine.h"
#include "ui/ServerPillStyle.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/Text.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>

namespace {

void setTextColor(QLabel& label, const QColor& color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

} // namespace

SheetText::SheetText(const QString& text, const QFont& font, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setWordWrap(true);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setMaximumWidth(kColumnWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SheetText::minimumSizeHint() const
{
    return sizeHint();
}

QSize SheetText::sizeHint() const
{
    const int width = std::min(kColumnWidth, maximumWidth());
    return {width, heightForWidth(width)};
}

SheetTitle::SheetTitle(MacTheme& theme, const QString& text, QWidget* parent)
    : SheetText(text.toUpper(), design::Font::custom(QStringLiteral("Oswald-Light"), 24), parent)
{
    setAccessibleName(text);
    // Capitals have no descenders: the 4 points taken from the bottom are empty.
    setContentsMargins(0, 0, 0, -4);
    theme.follow(this, [this](design::OrvelColorScheme scheme) {
        setTextColor(*this, scheme == design::OrvelColorScheme::dark ? MacTheme::frost() : MacTheme::charcoal());
    });
}

SheetParagraph::SheetParagraph(MacTheme& theme, const QString& text, bool isLead, bool isFootnote, QWidget* parent)
    : SheetText(text, design::Font::system(isLead ? 15 : isFootnote ? 11 : 13), parent)
{
    setContentsMargins(0, 0, 0, isFootnote ? 0 : 8);
    theme.follow(this, [this, isLead](design::OrvelColorScheme scheme) {
        const bool dark = scheme == design::OrvelColorScheme::dark;
        setTextColor(*this, isLead ? (dark ? MacTheme::frost() : MacTheme::ink()) : (dark ? MacTheme::slate() : MacTheme::gray()));
    });
}

SheetNotice::SheetNotice(MacTheme& theme, QWidget* parent) : SheetText({}, design::Font::system(13), parent)
{
    hide();
    theme.follow(this, [this](design::OrvelColorScheme scheme) {
        m_dark = scheme == design::OrvelColorScheme::dark;
        recolor();
    });
}

void SheetNotice::setNotice(const std::optional<QString>& key, const std::optional<QString>& serverText, bool isGood)
{
    m_good = isGood;
    const QString text = serverText ? *serverText : key ? L10n(*key) : QString();
    ui::setPlainText(this, text);
    setVisible(!text.isEmpty());
    updateGeometry();
    recolor();
}

void SheetNotice::recolor()
{
    setTextColor(*this, m_good ? (m_dark ? MacTheme::slate() : MacTheme::gray()) : MacTheme::red());
}

SheetPrimaryButton::SheetPrimaryButton(MacTheme& theme, const QString& title, std::function<void()> action, QWidget* parent)
    : StyledButton(theme, parent), m_spinner(new ui::Spinner(Qt::white, 16, this))
{
    setText(L10n(title));
    setUppercase(true);
    setTextFit(0.8, 18);
    setStyleFor([this](bool dark) { return std::make_shared<ui::ActionButtonStyle>(ui::ActionButtonStyle::primary(dark, !m_working)); });
    m_spinner->hide();
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        if (!m_working && action)
            action();
    });
}

void SheetPrimaryButton::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    // The fade follows the working state: restyle through the same recipe.
    setStyleFor([this](bool dark) { return std::make_shared<ui::ActionButtonStyle>(ui::ActionButtonStyle::primary(dark, !m_working)); });
    m_spinner->setVisible(working);
    update();
}

void SheetPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ui::drawButton(painter, buttonStyle(), QRectF(rect()), m_working ? ui::ButtonContent() : content(), state());
}

void SheetPrimaryButton::resizeEvent(QResizeEvent*)
{
    m_spinner->move(rect().center() - QPoint(m_spinner->width() / 2 - 1, m_spinner->height() / 2 - 1));
}

SheetSecondaryButton::SheetSecondaryButton(MacTheme& theme, const QString& title, std::function<void()> action, QWidget* parent)
    : StyledButton(theme, parent)
{
    setText(L10n(title));
    setFont(design::Font::custom(QStringLiteral("Oswald-Light"), 16));
    setUppercase(true);
    setTextFit(0.8, 18);
    setStyleFor([](bool dark) { return std::make_shared<ui::ServerPillStyle>(ui::ServerPillStyle::secondary(dark)); });
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

SheetSymbol::SheetSymbol(const QString& name, const QColor& color, QWidget* parent)
    : QWidget(parent), m_name(name), m_color(color)
{
    setFixedSize(kSize, kSize);
}

void SheetSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::Symbols::shared().draw(painter, m_name, QRectF(rect()), m_color);
}

MacSheetField::MacSheetField(const QString& placeholder, Options options, std::function<void()> submit, QWidget* parent)
    : QWidget(parent), m_isCode(options.isCode)
{
    const auto kind = options.isCode ? std::optional(ui::MacFieldKind::oneTimeCode) : options.kind;
    m_field = new ui::SnapshotTextField(placeholder, options.secure,
                                        design::Font::custom(QStringLiteral("Oswald-Light"), options.isCode ? 26 : 16),
                                        MacTheme::ash(), kind);
    if (options.verbatimPlaceholder) {
        m_field->setPlaceholderText(*options.verbatimPlaceholder);
        m_field->setAccessibleName(*options.verbatimPlaceholder);
    }
    if (options.isCode)
        m_field->setAlignment(Qt::AlignCenter);
    auto* chrome = new LoginFieldChrome(m_field, options.isCode ? std::optional(kCodeHeight) : std::nullopt, this);
    m_refusal = new ui::RefusalLine(this);
    m_refusal->setFixedWidth(chrome->width());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(chrome);
    layout->addWidget(m_refusal);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->activate(); // sized as the chrome before it is first shown
    if (options.digitsOnly)
        m_field->setValidator(new ui::DigitsOnly(m_field, m_refusal, L10n(QStringLiteral("fieldDigitsOnly"))));
    setFocusProxy(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, [submit = std::move(submit)] {
        if (submit)
            submit();
    });
    if (options.isCode)
        connect(m_field, &QLineEdit::textChanged, this, &MacSheetField::respace);
}

void MacSheetField::respace()
{
    // The placeholder keeps normal spacing; typed digits stand apart.
    QFont font = m_field->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_field->text().isEmpty() ? 0 : kCodeSpacing);
    m_field->setFont(font);
}
