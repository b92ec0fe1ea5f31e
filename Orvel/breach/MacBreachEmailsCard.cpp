/*
 * Builds the whole card once, in the constructor, from a report that is read but not kept, so new
 * data needs a new card. The constructor lays out the header, then one addressRow() per address,
 * then either the add row or the limit note, as hasRoom() decides. Each addressRow() asks
 * statusLine() for its second line and statusText() for the spoken name, so both use the same
 * words. Clicks and the context menu end in the four stored callbacks, which are called without a
 * test for empty and so must be set. paintEvent() draws only the background behind these child
 * widgets.
 */
#include "MacBreachEmailsCard.h"

#include "BreachButtonStyles.h"
#include "BreachPageParts.h"
#include "BreachRowButton.h"
#include "BreachText.h"

#include <ui/Accessibility.h>
#include <ui/Shapes.h>
#include <ui/Stacks.h>

#include "platform/Clock.h"

#include <Fonts.h>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

// The sign-in tag beside the account's own address.
QWidget* signInTag(const BreachPalette& palette)
{
    // Draws a capsule outline around a small label. It holds its own palette because painting
    // happens long after signInTag() has returned.
    class Tag final : public QWidget {
    public:
        explicit Tag(const BreachPalette& palette) : m_palette(palette)
        {
            auto* box = new QHBoxLayout(this);
            box->setContentsMargins(6, 1, 6, 1);
            box->addWidget(breachparts::label(text("p15SignInTag"), breachparts::text(10, palette.secondary(), QFont::Normal,
                                                                                     Qt::AlignLeft, 1)));
            // Fixed in both directions, so the row's spare width goes to the stretch after the tag
            // and the outline stays close around the text.
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            ui::strokeInside(painter, ui::Shape::capsule(QRectF(rect())), QPen(m_palette.line(), 1));
        }

    private:
        BreachPalette m_palette;
    };
    return new Tag(palette);
}

// A row that offers "Remove" on a right click (none for the sign-in address).
class AddressRowButton final : public BreachRowButton {
public:
    AddressRowButton(MacTheme& theme, QWidget* content, const QString& spoken, const QString& email, std::function<void()> remove)
        : BreachRowButton(theme, content, spoken, QStringLiteral("breachScanner.emailRow.") + email), m_remove(std::move(remove))
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // An empty callback is how addressRow() marks an address that cannot be removed; no menu
        // opens then.
        if (!m_remove)
            return;
        QMenu menu(this);
        QAction* remove = menu.addAction(BreachText::lookup(QStringLiteral("p15Remove")));
        connect(remove, &QAction::triggered, this, [this] { m_remove(); });
        // exec() blocks until the menu closes, so the menu can live on the stack and still deliver
        // the choice to the lambda above.
        menu.exec(event->globalPos());
    }

private:
    std::function<void()> m_remove;
};

} // namespace

// The palette is stored by value but the theme by reference, so the theme must outlive the card.
MacBreachEmailsCard::MacBreachEmailsCard(const BreachReport& report, const BreachPalette& palette, MacTheme& theme,
                                         AddressAction onOpen, std::function<void()> onAdd, AddressAction onResend,
                                         AddressAction onRemove, QWidget* parent)
    : QWidget(parent), m_palette(palette), m_theme(theme), m_onOpen(std::move(onOpen)), m_onAdd(std::move(onAdd)),
      m_onResend(std::move(onResend)), m_onRemove(std::move(onRemove))
{
    ui::accessibility(this, {text("p15CardTitle"), {}, QStringLiteral("breachScanner.emails")});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 12, 0, 6);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 4);
    header->setSpacing(8);
    // The title takes all the stretch, which pushes the count to the right edge.
    header->addWidget(breachparts::label(text("p15CardTitle"), breachparts::text(13, palette.secondary(), QFont::Medium)), 1,
                      Qt::AlignBottom);
    // Without a limit there is no total to count against, so the header shows the title alone.
    if (report.limit) {
        auto* count = breachparts::label(BreachText::format(QStringLiteral("p15CardCount"), QList<qint64> {report.usedCount(), *report.limit}),
                                         breachparts::text(13, palette.secondary(), QFont::Normal, Qt::AlignRight, 1),
                                         QStringLiteral("breachScanner.emails.count"));
        ui::fixedSize(count);
        header->addWidget(count, 0, Qt::AlignBottom);
    }
    stack->addLayout(header);

    const bool room = hasRoom(report);
    // A hairline separates a row from the next one. With three addresses, rows 0 and 1 get one in
    // any case, while row 2 gets one only if the add row follows; the limit note brings its own
    // line.
    for (qsizetype i = 0; i < report.emails.size(); ++i)
        stack->addWidget(addressRow(report.emails.at(i), i + 1 < report.emails.size() || room));

    if (room) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(8);
        row->addWidget(new BreachSymbol(QStringLiteral("plus"), 14, palette.link()), 0, Qt::AlignVCenter);
        row->addWidget(breachparts::label(text("p15AddRow"), breachparts::text(14, palette.link(), QFont::Normal, Qt::AlignLeft, 1)), 1,
                       Qt::AlignVCenter);
        auto* content = ui::container(row);
        content->setMinimumHeight(44);
        auto* add = new BreachRowButton(theme, content, text("p15AddRow"), QStringLiteral("breachScanner.addEmail"));
        connect(add, &QAbstractButton::clicked, this, [this] { m_onAdd(); });
        stack->addWidget(add);
    } else {
        auto* note = new QVBoxLayout;
        note->setContentsMargins(16, 4, 16, 10);
        note->setSpacing(10);
        note->addWidget(new BreachHairline(palette.line()));
        ui::TextStyle style = breachparts::text(13, palette.secondary());
        style.lineSpacing = 2;
        note->addWidget(breachparts::label(text("p15Limit"), style, QStringLiteral("breachScanner.limitNote")));
        stack->addLayout(note);
    }
}

bool MacBreachEmailsCard::hasRoom(const BreachReport& report)
{
    // A limit below 2 never leaves room, even with nothing used. Otherwise one free place is
    // enough: limit 5 with 4 used gives 1 and passes, 5 used gives 0 and does not. A report
    // without a limit or without addresses also answers false, which puts the note in place of the
    // add row.
    return !report.emails.isEmpty() && report.limit && *report.limit >= 2 && *report.limit - report.usedCount() > 0;
}

bool MacBreachEmailsCard::canResend(const BreachReport::Address& address, const QDateTime& now)
{
    const auto at = BreachReport::parseDate(address.canResendAt);
    // When no date can be read from canResendAt, sending is allowed. The moment itself counts as
    // reached, so now equal to the date passes.
    return !at || now >= *at;
}

QString MacBreachEmailsCard::statusText(const BreachReport::Address& address)
{
    using Kind = BreachReport::Address::Phase::Kind;
    const BreachReport::Address::Phase phase = address.phase();
    switch (phase.kind) {
    case Kind::toReview: return BreachText::format(QStringLiteral("p15ToReview"), QList<qint64> {phase.unreviewed});
    case Kind::noBreaches: return text("p15NoBreaches");
    case Kind::allReviewed: return text("p15AllReviewed");
    case Kind::notChecked: return text("p15NotChecked");
    case Kind::waiting: return text("p15Waiting");
    case Kind::declined: return text("p15Declined");
    case Kind::paused: return text("p15Paused");
    // Gives an empty text, which makes statusLine() return null and leaves the row with the
    // address alone. The switch has no default, so a compiler can warn when a new Kind is not
    // handled.
    case Kind::unknownStatus: break;
    }
    return {};
}

QWidget* MacBreachEmailsCard::statusLine(const BreachReport::Address& address)
{
    using Kind = BreachReport::Address::Phase::Kind;
    const Kind kind = address.phase().kind;
    const QString status = statusText(address);
    // Null means no second line; addressRow() tests for it before adding the widget.
    if (status.isEmpty())
        return nullptr;
    if (kind == Kind::noBreaches) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new BreachSymbol(QStringLiteral("checkmark"), 10, m_palette.safeText()), 0, Qt::AlignVCenter);
        row->addWidget(breachparts::label(status, breachparts::text(12, m_palette.safeText(), QFont::Normal, Qt::AlignLeft, 1)), 1);
        return ui::container(row);
    }
    if (kind == Kind::waiting) {
        ui::TextStyle style = breachparts::text(12, m_palette.secondary(), QFont::Normal, Qt::AlignLeft, 1);
        style.minimumScaleFactor = 0.8;
        auto* again = new ui::StyledButton(m_theme);
        // The clock is read once, while the row is built. The button's colour and enabled state
        // both follow from this one answer, so they cannot disagree.
        const bool can = canResend(address, platform::Clock::shared().now());
        BreachLinkStyle look;
        look.color = can ? m_palette.link() : m_palette.secondary();
        again->setButtonStyle(look);
        again->setFont(design::Font::system(13, QFont::DemiBold));
        again->setText(text("p15SendAgain"));
        again->setEnabled(can);
        ui::accessibility(again, {text("p15SendAgain"), {}, QStringLiteral("breachScanner.sendAgain.") + address.email});
        // Copied because address refers into the report, which may be gone by the time the button
        // is clicked.
        const QString email = address.email;
        connect(again, &QAbstractButton::clicked, this, [this, email] { m_onResend(email); });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(breachparts::label(status, style), 0, Qt::AlignVCenter);
        row->addWidget(again, 0, Qt::AlignVCenter);
        // Takes the spare width, so the button stays right beside the status text.
        row->addStretch(1);
        return ui::container(row);
    }
    // Among the statuses that get here, only unreviewed breaches use the alert colour; the others
    // stay secondary.
    return breachparts::label(status, breachparts::text(12, kind == Kind::toReview ? m_palette.alertText() : m_palette.secondary(),
                                                        QFont::Normal, Qt::AlignLeft, 2));
}

QWidget* MacBreachEmailsCard::addressRow(const BreachReport::Address& address, bool hairline)
{
    ui::TextStyle addressStyle = breachparts::text(14, m_palette.isDark() ? m_palette.body() : QColor(51, 51, 51), QFont::Normal,
                                                   Qt::AlignLeft, 1);
    // Cutting the middle of a long address keeps both its beginning and the end of its domain
    // readable.
    addressStyle.elide = Qt::ElideMiddle;
    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(6);
    first->addWidget(breachparts::label(address.email, addressStyle, QStringLiteral("breachScanner.email.") + address.email));
    // The same test as in isRemovable(), so the address with the tag is the one without a "Remove"
    // menu.
    if (address.kind == QLatin1String("login"))
        first->addWidget(signInTag(m_palette), 0, Qt::AlignVCenter);
    first->addStretch(1);

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addLayout(first);
    if (QWidget* status = statusLine(address))
        lines->addWidget(status);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(10);
    row->addLayout(lines, 1);
    row->addWidget(new BreachSymbol(QStringLiteral("chevron.right"), 11, m_palette.secondary(), true), 0, Qt::AlignVCenter);
    auto* content = ui::container(row);
    content->setMinimumHeight(48);

    const QString email = address.email;
    // Stays empty for the sign-in address, which turns the row's context menu off.
    std::function<void()> remove;
    if (isRemovable(address))
        remove = [this, email] { m_onRemove(email); };
    const QString status = statusText(address);
    // The spoken name joins address and status with a comma, or is the address alone when there is
    // no status, so no comma is left hanging.
    auto* button = new AddressRowButton(m_theme, content, status.isEmpty() ? email : email + QStringLiteral(", ") + status, email,
                                        std::move(remove));
    connect(button, &QAbstractButton::clicked, this, [this, email] { m_onOpen(email); });

    auto* stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The hairline is added below the button rather than inside it, so it is not part of the
    // clickable area.
    stack->addWidget(button);
    if (hairline)
        stack->addWidget(new BreachHairline(m_palette.line(), 16));
    return ui::container(stack);
}

void MacBreachEmailsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Fill and border fade out over the last 100 points; the rows stay as they are.
    const auto faded = [&bounds](const QColor& color) {
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
        QColor clear = color;
        clear.setAlpha(0);
        gradient.setColorAt(0, color);
        // The fade starts kFade above the bottom edge: at height 400 the stop is 1 - 100/400 =
        // 0.75. At height 80 it would be -0.25, so it is clamped to 0 and the whole card fades.
        // Taking at least 1 as the height avoids a division by zero.
        gradient.setColorAt(std::clamp(1 - kFade / std::max<qreal>(bounds.height(), 1), 0.0, 1.0), color);
        gradient.setColorAt(1, clear);
        return QBrush(gradient);
    };
    painter.fillPath(ui::continuousRoundedRect(bounds, kRadius), faded(m_palette.surface()));
    // Drawn after the fill, which would otherwise cover the border. Both use the same fade, so
    // they vanish together.
    ui::strokeInside(painter, ui::Shape::continuous(bounds, kRadius), QPen(faded(m_palette.line()), 1));
}
