#include "ultra/PersonalServerRow.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "ui/Accessibility.h"
#include "ui/ButtonAccessible.h"
#include "ui/FadeEffect.h"
#include "ui/FlagView.h"
#include "ui/MenuCard.h"
#include "ui/MenuRow.h"
#include "ui/Shapes.h"
#include "ui/Text.h"
#include "ultra/UltraFormPage.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"
#include "ultra/MyServerPage.h"

#include <Fonts.h>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QString t(const char* key)
{
    return UltraText::lookup(QString::fromLatin1(key));
}

// A button's name that says which server it acts on, as several rows carry the same button.
QString named(const char* key, const QString& server)
{
    return UltraText::lookup(QString::fromLatin1(key), {server});
}

// A plain button whose label is a symbol: presses anywhere in its frame, dimmed while held.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(QSize frame, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        ui::ButtonAccessible::install();
        setFixedSize(frame);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override { }
};

// The beta badge: its text outlined by a capsule.
class Badge final : public QLabel {
public:
    Badge(MacTheme& theme, const QString& text) : QLabel(text), m_theme(&theme)
    {
        setTextFormat(Qt::PlainText);
        setFont(design::Font::system(11, QFont::Medium));
        setContentsMargins(7, 3, 7, 3);
        theme.follow(this, [this](design::OrvelColorScheme) {
            ui::setLabelColor(this, ultra::color(ultra::Tone::secondary, m_theme && m_theme->isDark()));
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor edge = ultra::color(ultra::Tone::secondary, m_theme && m_theme->isDark());
        edge.setAlphaF(0.5f);
        ui::strokeInside(painter, ui::Shape::capsule(QRectF(rect())), QPen(edge, 1));
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QPointer<MacTheme> m_theme;
};

// A line of the card, at least 42 points tall: the label, then the value at its full size, then
// an optional button whose frame reaches 6 points beyond its symbol's (so the line's margin and
// the gap before it are that much smaller).
QWidget* valueLine(QLabel* label, QLabel* value, QWidget* button = nullptr)
{
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(16, button ? 0 : 5, button ? 10 : 16, button ? 0 : 5);
    line->setSpacing(10);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    line->addSpacing(10);
    value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* end = new QHBoxLayout;
    end->setSpacing(0); // the symbol then stands 10 - 4 points after the value
    end->addWidget(value);
    if (button)
        end->addWidget(button);
    line->addLayout(end);
    holder->setMinimumHeight(42);
    return holder;
}

} // namespace

PersonalServerRow::PersonalServerRow(MacTheme& theme, const DedicatedIP& entry, bool beta, const std::optional<QString>& note,
                                     Actions actions, QWidget* parent)
    : QWidget(parent), m_entry(entry)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ui::MenuCard(theme, {}, 0);
    outer->addWidget(card);
    const QString id = entry.id();

    // Header: whose server, and the beta badge.
    auto* header = new QWidget;
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(16, 12, 16, 2);
    headerLine->setSpacing(8);
    m_header = ultra::toneLabel(theme, t(entry.isShared() ? "ultraSharedWithYou" : "ultraMyServer"), 13, ultra::Tone::secondary,
                                QFont::Medium);
    headerLine->addWidget(m_header);
    QString headerName = m_header->text();
    if (beta) {
        m_badge = new Badge(theme, t("ultraBeta"));
        headerLine->addWidget(m_badge);
        headerName += QStringLiteral(", ") + m_badge->text();
    }
    headerLine->addStretch(1);
    header->setAccessibleName(headerName);
    card->addContent(header);

    // Main line: flag, name and status line, rename.
    auto* main = new QWidget;
    auto* mainLine = new QHBoxLayout(main);
    mainLine->setContentsMargins(16, 9, 16, 9);
    mainLine->setSpacing(12);
    main->setMinimumHeight(52);
    mainLine->addWidget(new ui::FlagView(entry.descriptor().flagAssetName(&ui::FlagView::catalogueHasImage), 30), 0,
                        Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    ui::TextStyle nameStyle;
    nameStyle.font = design::Font::system(14);
    nameStyle.lineLimit = 1;
    nameStyle.elide = Qt::ElideMiddle;
    m_name = new ui::FitLabel(entry.isShared() ? MyServerPage::locationLine(entry) : entry.displayName(), nameStyle);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ultra::followTone(theme, m_name, ultra::Tone::primary);
    texts->addWidget(m_name);
    if (note) {
        m_note = ultra::toneLabel(theme, *note, 12, ultra::Tone::secondary);
        texts->addWidget(m_note);
    }
    mainLine->addLayout(texts, 1);
    mainLine->addSpacing(8);
    if (!entry.isShared()) {
        auto* rename = new SymbolButton({30, 30});
        new ultra::SymbolMark(theme, QStringLiteral("square.and.pencil"), {15, 15}, {30, 30}, ultra::Tone::accent, Qt::AlignRight,
                              rename);
        rename->setToolTip(t("personalRename"));
        ui::accessibility(rename, {named("personalRenameNamed %@", m_name->text()), {}, QStringLiteral("personal.rename.") + id});
        connect(rename, &QAbstractButton::clicked, this, [this, rename = actions.rename] {
            if (rename)
                rename(m_entry);
        });
        mainLine->addWidget(rename, 0, Qt::AlignVCenter);
        m_rename = rename;
    }
    card->addContent(main);
    card->addContent(new ui::MenuDivider(theme, 16));

    // Address, with its copy button; the value is never shortened.
    m_address = ultra::toneLabel(theme, entry.ip().isEmpty() ? QStringLiteral("\u2013") : entry.ip(), 13, ultra::Tone::primary);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!entry.ip().isEmpty()) {
        auto* copy = new SymbolButton({30, 42});
        m_copyMark = new ultra::SymbolMark(theme, QStringLiteral("square.on.square"), {14, 14}, {30, 42}, ultra::Tone::accent,
                                           Qt::AlignCenter, copy);
        copy->setToolTip(t("personalCopyIP"));
        ui::accessibility(copy, {named("personalCopyIPNamed %@", m_name->text()), {}, QStringLiteral("personal.copy.") + id});
        connect(copy, &QAbstractButton::clicked, this, [this, copyAction = actions.copy] {
            if (copyAction)
                copyAction(m_entry);
        });
        m_copy = copy;
    }
    card->addContent(valueLine(ultra::toneLabel(theme, t("personalServerIP"), 13, ultra::Tone::secondary), m_address, m_copy));
    card->addContent(new ui::MenuDivider(theme, 16));

    m_location = ultra::toneLabel(theme, entry.title(), 13, ultra::Tone::primary);
    card->addContent(valueLine(ultra::toneLabel(theme, t("personalServerLocation"), 13, ultra::Tone::secondary), m_location));

    // Select: a green capsule, dimmed and inert while the entry is pending.
    auto* selectHolder = new QWidget;
    auto* selectLine = new QHBoxLayout(selectHolder);
    selectLine->setContentsMargins(16, 6, 16, 14);
    m_select = new ui::StyledButton(theme);
    m_select->setButtonStyle(SubmitCapsuleStyle());
    m_select->setText(t("personalSelect"));
    m_select->setFont(design::Font::system(14, QFont::DemiBold));
    m_select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_select->setFixedHeight(int(SubmitCapsuleStyle::kHeight));
    // Each row has its Select: the name says which server it picks.
    ui::accessibility(m_select, {named("personalSelectNamed %@", m_name->text()), {}, QStringLiteral("personal.select.") + id});
    m_select->setEnabled(!entry.isPending());
    if (entry.isPending()) {
        auto* dim = new ui::FadeEffect(m_select);
        dim->setOpacity(0.5);
        m_select->setGraphicsEffect(dim);
    }
    connect(m_select, &QAbstractButton::clicked, this, [this, select = actions.select] {
        if (select)
            select(m_entry);
    });
    selectLine->addWidget(m_select);
    card->addContent(selectHolder);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PersonalServerRow::setCopied(bool copied)
{
    m_copied = copied;
    if (m_copyMark)
        m_copyMark->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("square.on.square"),
                              copied ? ultra::Tone::green : ultra::Tone::accent);
}
