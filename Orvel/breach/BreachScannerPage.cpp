#include "BreachScannerPage.h"

#include "BreachButtonStyles.h"
#include "BreachCard.h"
#include "BreachDetailView.h"
#include "BreachHeroBlock.h"
#include "BreachPageParts.h"
#include "BreachReviewRow.h"
#include "BreachScannerStore.h"
#include "BreachSections.h"
#include "BreachSettingsCard.h"
#include "BreachText.h"
#include "MacBreachAddEmailPage.h"
#include "MacBreachEmailsCard.h"

#include "MacTheme.h"

#include <ui/Accessibility.h>
#include <ui/AlertPresenter.h>
#include <ui/Effects.h>
#include <ui/FadeEffect.h>
#include <ui/IconButtons.h>
#include <ui/Shapes.h>
#include <ui/SnapshotScroll.h>
#include <ui/Spinner.h>
#include <ui/Stacks.h>
#include <ui/Symbols.h>
#include <ui/RevealBox.h>
#include <ui/Tween.h>

#include "platform/Clock.h"

#include <DesktopSettings.h>
#include <Fonts.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

using Content = BreachScannerPageState::Content;
using Body = BreachScannerPageState::Body;

namespace {

QString text(const char* key)
{
    return BreachText::lookup(QLatin1String(key));
}

// The notice of a failed change: the alert colours on a rounded card, with a button that
// dismisses it.
class NoticeBanner final : public QWidget {
public:
    NoticeBanner(const QString& message, const BreachPalette& palette, MacTheme& theme, std::function<void()> dismiss)
        : m_palette(palette)
    {
        ui::accessibility(this, {message, {}, QStringLiteral("breachScanner.notice")});
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 8, 10);
        row->setSpacing(8);
        row->addWidget(new BreachSymbol(QStringLiteral("exclamationmark.circle"), 15, palette.alertText()), 0, Qt::AlignTop);
        row->addWidget(breachparts::label(message, breachparts::text(13, palette.alertText())), 1);
        auto* close = new ui::StyledButton(theme);
        BreachLinkStyle look;
        look.color = palette.alertText();
        close->setButtonStyle(look);
        close->setFont(design::Font::system(13, QFont::DemiBold));
        close->setText(text("breachNoticeDismiss"));
        ui::accessibility(close, {text("breachNoticeDismiss"), {}, QStringLiteral("breachScanner.notice.dismiss")});
        connect(close, &QAbstractButton::clicked, this, std::move(dismiss));
        row->addWidget(close, 0, Qt::AlignTop);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        const QPainterPath shape = ui::continuousRoundedRect(bounds, 16);
        // Opaque under the tint, so the page beneath never shows through the words.
        painter.fillPath(shape, m_palette.surface());
        painter.fillPath(shape, m_palette.alertFill());
        ui::strokeInside(painter, ui::Shape::continuous(bounds, 16), QPen(m_palette.alertText(), 1));
    }

private:
    BreachPalette m_palette;
};

// A still picture of the column's last look, fading out as the new one comes in.
class LeavingPicture final : public QWidget {
public:
    LeavingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setObjectName(QStringLiteral("breachScanner.leaving"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        ui::hideFromAccessibility(this);
    }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1;
};

QWidget* spinnerBlock(const BreachPalette& palette)
{
    auto* spinner = new ui::Spinner(palette.secondary(), 18);
    ui::accessibility(spinner, {{}, {}, QStringLiteral("breachScanner.loading")});
    auto* box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(spinner, 0, Qt::AlignCenter);
    auto* holder = ui::container(box);
    holder->setMinimumHeight(240);
    return holder;
}

ui::TextStyle centred(qreal size, const QColor& color, QFont::Weight weight = QFont::Normal, int lineLimit = 0)
{
    return breachparts::text(size, color, weight, Qt::AlignHCenter, lineLimit);
}

} // namespace

// What the column is built from; it is built again only when this changes.
struct BreachScannerPage::ColumnKey {
    std::optional<BreachReport> report;
    Body body = Body::spinner;
    std::optional<Section> openSection;
    std::array<bool, 2> drawnSections {}; // open, or still closing
    std::optional<QString> focusedEmail;
    bool listsSeveral = false;
    bool removable = false;
    bool isSaving = false;
    std::optional<QDateTime> nextCheck;
    std::optional<BreachScannerError> lastError;
    bool isDark = false;
    int top = 0;
    int band = 0;
    bool operator==(const ColumnKey&) const = default;
};

BreachScannerPage::BreachScannerPage(BreachScannerStore& store, MacTheme& theme, ui::AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), m_state(store), m_clock(platform::Clock::shared()), m_ticker(this), m_theme(theme), m_alerts(alerts)
{
    setObjectName(QStringLiteral("breachScanner.page"));
    connect(&m_state, &BreachScannerPageState::animating, this, [this] { m_animateNext = true; });
    connect(&m_ticker, &design::Ticker::tick, this, &BreachScannerPage::applyMotion);
    connect(&m_ticker, &design::Ticker::tickingChanged, this, &BreachScannerPage::applyMotion);
    m_back = new ui::RoundBackButton(theme, [this] { m_state.goBack(); }, this);
    m_back->hide();
    connect(&m_state, &BreachScannerPageState::changed, this, &BreachScannerPage::refresh);
    theme.follow(this, [this](design::OrvelColorScheme) {
        // The notice is drawn again in the new colours.
        delete m_notice;
        m_notice = nullptr;
        refresh();
    });
}

BreachScannerPage::~BreachScannerPage() = default;

bool BreachScannerPage::isDark() const
{
    return m_theme.isDark();
}

void BreachScannerPage::setCornerInsets(const ui::CornerInsets& insets)
{
    m_insets = insets;
    refresh();
}

QWidget* BreachScannerPage::column() const
{
    return m_shownContent == Content::column && m_scroll ? m_scroll->widget() : nullptr;
}

void BreachScannerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_state.load();
    m_state.openAddPageIfRequested();
}

void BreachScannerPage::resizeEvent(QResizeEvent*)
{
    if (m_content)
        m_content->setGeometry(rect());
    placeOverlays();
}

double BreachScannerPage::now() const
{
    return double(m_clock.monotonicMs()) / 1000;
}

double BreachScannerPage::shown(const ui::AnimatedValue& value) const
{
    // Without frames (hidden, or less motion asked for) a change shows its end at once.
    return std::clamp(m_ticker.isTicking() ? value.shown(now()) : value.value(), 0.0, 1.0);
}

double BreachScannerPage::sectionOpenness(Section section) const
{
    return shown(m_open[size_t(section)]);
}

double BreachScannerPage::columnArrival() const
{
    return shown(m_arrival);
}

void BreachScannerPage::moveSections(bool animated)
{
    const double t = now();
    for (const Section section : {Section::exposed, Section::todo}) {
        ui::AnimatedValue& open = m_open[size_t(section)];
        const double target = m_state.openSection() == section ? 1 : 0;
        if (open.value() == target)
            continue;
        if (animated)
            open.animate(target, t, BreachScannerPageState::kAnimationMs / 1000.0, ui::Curve::easeInOut());
        else
            open = ui::AnimatedValue(target);
    }
}

void BreachScannerPage::crossOver()
{
    // The old look stays as a picture over the new one and fades out as the new one fades in.
    delete m_leaving;
    auto* leaving = new LeavingPicture(m_scroll->grab(), this);
    leaving->setGeometry(m_scroll->geometry());
    leaving->show();
    m_leaving = leaving;
    m_arrival = ui::AnimatedValue(0);
    m_arrival.animate(1, now(), BreachScannerPageState::kAnimationMs / 1000.0, ui::Curve::easeInOut());
}

void BreachScannerPage::settleMotion()
{
    const double t = now();
    const bool moving = m_open[0].settle(t) | m_open[1].settle(t) | m_arrival.settle(t);
    m_ticker.setActive(moving);
    if (moving && !m_ticker.isTicking()) {
        // No frames (hidden, or less motion asked for): the changes end at once.
        for (ui::AnimatedValue& open : m_open)
            open = ui::AnimatedValue(open.value());
        m_arrival = ui::AnimatedValue(m_arrival.value());
        m_ticker.setActive(false);
    }
}

void BreachScannerPage::applyMotion()
{
    settleMotion();
    if (QWidget* column = this->column()) {
        for (const Section section : {Section::exposed, Section::todo}) {
            const double open = sectionOpenness(section);
            if (auto* box = column->findChild<ui::RevealBox*>(BreachSections::revealName(section)))
                box->setFraction(open);
            if (auto* chevron = column->findChild<BreachSymbol*>(BreachSections::chevronName(section)))
                chevron->setTurn(180 * open);
        }
    }
    if (auto* leaving = static_cast<LeavingPicture*>(m_leaving.data())) {
        const double arrival = columnArrival();
        if (arrival >= 1)
            delete leaving;
        else
            leaving->setOpacity(1 - arrival);
        // Never quite 0: a hidden column would lose the keyboard focus.
        if (m_scroll)
            ui::setFadeOpacity(m_scroll, std::max(arrival, 0.01));
    }
    // A section that has finished closing leaves the column.
    if (m_columnKey && m_shownContent == Content::column) {
        for (const Section section : {Section::exposed, Section::todo}) {
            if (m_columnKey->drawnSections[size_t(section)] && sectionOpenness(section) <= 0
                && m_state.openSection() != section) {
                refresh();
                return;
            }
        }
    }
}

void BreachScannerPage::refresh()
{
    const bool animated = std::exchange(m_animateNext, false);
    const Content content = m_state.content();
    const std::optional<QString> selection = m_state.selected() ? std::optional(m_state.selected()->id()) : std::nullopt;
    if (content != m_shownContent || (content == Content::detail && selection != m_shownSelection)) {
        const std::optional<Content> before = m_shownContent;
        m_shownContent = content;
        m_shownSelection = selection;
        m_columnKey.reset();
        m_scroll = nullptr;
        switch (content) {
        case Content::detail: {
            const SelectedBreach chosen = *m_state.selected();
            showContent(new BreachDetailView(m_state.store(), chosen.name, m_theme, true, true, chosen.email,
                                             [this] { m_state.closeBreach(); }),
                        kDetailFadeMs);
            break;
        }
        case Content::addPage:
            showContent(new MacBreachAddEmailPage(m_state.store(), m_theme, [this] { m_state.setShowsAddPage(false); }), kDetailFadeMs);
            break;
        case Content::column:
            m_scroll = new ui::SnapshotScroll(new QWidget);
            m_scroll->setShowsIndicators(false);
            m_scroll->setObjectName(QStringLiteral("breachScanner.scroll"));
            showContent(m_scroll, before ? kColumnFadeMs : 0);
            m_place.reset();
            break;
        }
    }
    if (content == Content::column && m_scroll) {
        const std::pair place {m_state.showsAll(), m_state.focusedEmail()};
        const bool crosses = animated && m_place && *m_place != place && m_columnKey;
        m_place = place;
        if (crosses)
            crossOver();
        moveSections(animated && !crosses);
        // Frames for what just started, so the column is built at its first frame's look.
        settleMotion();
        const BreachScannerStore& store = m_state.store();
        const std::array<bool, 2> drawn {sectionOpenness(Section::exposed) > 0 || m_state.openSection() == Section::exposed,
                                         sectionOpenness(Section::todo) > 0 || m_state.openSection() == Section::todo};
        ColumnKey key {m_state.shownReport(), m_state.body(), m_state.openSection(), drawn, m_state.focusedEmail(),
                       m_state.listsSeveralAddresses(), m_state.showsRemoveButton(), store.isSaving(), store.nextCheckDate(),
                       store.report() ? std::nullopt : store.lastError(), isDark(), columnTop(), backBand()};
        if (!m_columnKey || !(*m_columnKey == key)) {
            m_columnKey = std::make_unique<ColumnKey>(std::move(key));
            // Rebuilt in place: the scroll offset and the keyboard focus stay where they were.
            QWidget* focused = focusWidget();
            const QString focusName = focused && m_scroll->isAncestorOf(focused) ? focused->objectName() : QString();
            const int offset = m_scroll->verticalScrollBar()->value();
            QWidget* built = buildColumn();
            m_scroll->setWidget(built);
            built->setAutoFillBackground(false);
            m_scroll->verticalScrollBar()->setValue(offset);
            if (!focusName.isEmpty()) {
                if (QWidget* again = ui::findByIdentifier(built, focusName))
                    again->setFocus();
            }
        }
    }
    if (content == Content::detail) {
        if (auto* detail = qobject_cast<BreachDetailView*>(m_content.data()))
            detail->setTopClearance(backBand());
    }
    m_back->setVisible(m_state.showsBackButton());
    if (m_state.showsBackButton())
        m_back->setObjectName(m_state.backIdentifier());
    const bool covers = content == Content::addPage;
    if (covers != m_coversPanel) {
        m_coversPanel = covers;
        Q_EMIT coveredChanged(covers);
    }
    refreshNotice();
    presentRemovalIfAsked();
    placeOverlays();
    applyMotion();
}

void BreachScannerPage::showContent(QWidget* content, int fadeMs)
{
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
    content->lower();
    if (fadeMs <= 0 || design::DesktopSettings::shared().reduceMotion())
        return;
    auto* fade = new ui::FadeEffect(content);
    fade->setOpacity(0);
    content->setGraphicsEffect(fade);
    auto* tween = new ui::Tween(0.0, content);
    connect(tween, &ui::Tween::valueChanged, fade, [fade](const QVariant& value) { fade->setOpacity(value.toReal()); });
    connect(tween, &ui::Tween::finished, content, [content] { content->setGraphicsEffect(nullptr); });
    tween->animateTo(1.0, fadeMs, ui::Curve::easeOut());
}

int BreachScannerPage::backBand() const
{
    // A host's header can push the button down.
    return m_state.showsBackButton() ? int(m_insets.top) + m_back->sizeHint().height() + 8 : 0;
}

int BreachScannerPage::columnTop() const
{
    return std::max(kColumnTop, backBand());
}

QWidget* BreachScannerPage::buildColumn()
{
    const BreachPalette palette = this->palette();
    auto* column = new QVBoxLayout;
    // The scroll view starts below the back button's band.
    column->setContentsMargins(16, columnTop() - backBand(), 16, 24);
    column->setSpacing(14);

    if (const auto& focused = m_state.focusedEmail()) {
        ui::TextStyle title = centred(15, palette.body(), QFont::DemiBold, 1);
        title.elide = Qt::ElideMiddle;
        column->addWidget(breachparts::label(*focused, title, QStringLiteral("breachScanner.address.title")));
    }

    const std::optional<BreachReport> report = m_state.shownReport();
    switch (m_state.body()) {
    case Body::spinner:
        column->addWidget(spinnerBlock(palette));
        break;
    case Body::loadFailed:
        column->addWidget(new BreachCard(palette, std::nullopt, true, BreachSettingsCard::loadFailedView(m_state, m_theme, palette)));
        break;
    case Body::allBreaches:
        buildAllBreaches(column, *report);
        break;
    case Body::overview:
        buildOverview(column, *report);
        break;
    }

    if (m_state.showsRemoveButton()) {
        auto* remove = new ui::StyledButton(m_theme);
        remove->setStyleFor([](bool dark) {
            BreachRemoveStyle style;
            style.dark = dark;
            return std::make_shared<const BreachRemoveStyle>(style);
        });
        remove->setFont(design::Font::system(14));
        remove->setText(text("p15RemoveThis"));
        remove->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ui::accessibility(remove, {text("p15RemoveThis"), {}, QStringLiteral("breachScanner.address.remove")});
        const QString email = *m_state.focusedEmail();
        connect(remove, &QAbstractButton::clicked, this, [this, email] { m_state.askToRemove(email); });
        column->addWidget(remove);
    }

    column->addWidget(breachparts::padded(breachparts::label(text("breachSource"), centred(11, palette.secondary()),
                                                             QStringLiteral("breachScanner.source")),
                                          QMargins(12, 2, 12, 0)));
    column->addStretch(1);
    auto* built = ui::container(column);
    built->setObjectName(QStringLiteral("breachScanner.column"));
    return built;
}

void BreachScannerPage::buildOverview(QVBoxLayout* column, const BreachReport& report)
{
    using State = BreachReport::State;
    const State state = report.state();
    if (state == State::ineligible)
        return;
    const BreachPalette palette = this->palette();
    const bool focused = m_state.focusedEmail().has_value();
    column->addWidget(new BreachHeroBlock(report, focused, m_state, m_theme, palette));

    if (!focused && !report.emails.isEmpty() && report.limit && *report.limit >= 2) {
        column->addWidget(new MacBreachEmailsCard(
            report, palette, m_theme, [this](const QString& email) { m_state.openAddress(email); },
            [this] { m_state.setShowsAddPage(true); }, [this](const QString& email) { m_state.resendAddress(email); },
            [this](const QString& email) { m_state.askToRemove(email); }));
    }

    const QList<BreachReport::Breach> unreviewed = report.unreviewedBreaches();
    const bool findings = state != State::off && !report.breaches.isEmpty();
    if (findings && !unreviewed.isEmpty()) {
        auto* next = new BreachCard(palette, BreachText::nextToReview(unreviewed.size()), true,
                                    BreachReviewRow::make(unreviewed.first(), m_state, m_theme, palette));
        next->setObjectName(QStringLiteral("breachScanner.nextToReview"));
        column->addWidget(next);
    }
    if (findings) {
        const auto openness = [this](Section section) { return sectionOpenness(section); };
        column->addWidget(
            new BreachCard(palette, std::nullopt, false, BreachSections::sectionsCard(report, m_state, m_theme, palette, openness)));
    }
    if (state == State::noBreaches) {
        ui::TextStyle style = breachparts::text(13, palette.body());
        style.lineSpacing = 2;
        column->addWidget(new BreachCard(palette, std::nullopt, true,
                                         breachparts::padded(breachparts::label(text("breachGoodNews"), style,
                                                                                QStringLiteral("breachScanner.goodNews")),
                                                             QMargins(0, 10, 0, 10))));
    }
    if (!focused) {
        auto* settings = new BreachCard(palette, std::nullopt, false,
                                        BreachSettingsCard::settingsCard(report.watch.enabled, report, m_state, m_theme, palette));
        settings->setObjectName(QStringLiteral("breachScanner.settings"));
        settings->setEnabled(!m_state.store().isSaving());
        column->addWidget(settings);
    }
}

void BreachScannerPage::buildAllBreaches(QVBoxLayout* column, const BreachReport& report)
{
    const BreachPalette palette = this->palette();
    const QString heading = !report.email.isEmpty() && !m_state.listsSeveralAddresses() ? BreachText::allWith(report.email)
                                                                                          : text("breachAllBreaches");
    column->addWidget(breachparts::padded(breachparts::label(heading, breachparts::text(13, palette.secondary(), QFont::Medium),
                                                             QStringLiteral("breachScanner.allBreaches.title")),
                                          QMargins(4, 0, 4, 0)));
    column->addWidget(new BreachCard(palette, std::nullopt, false, BreachSections::breachList(report, m_state, m_theme, palette)));
    if (!report.unreviewedBreaches().isEmpty()) {
        auto* all = new ui::StyledButton(m_theme);
        all->setStyleFor([](bool dark) { return std::make_shared<const BreachCapsuleStyle>(BreachCapsuleStyle::outlined(dark, 36, 18)); });
        all->setFont(design::Font::system(13, QFont::DemiBold));
        all->setText(text("breachMarkAllReviewed"));
        all->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ui::accessibility(all, {text("breachMarkAllReviewed"), {}, QStringLiteral("breachScanner.markAllReviewed")});
        connect(all, &QAbstractButton::clicked, this, [this] { m_state.markAllReviewed(); });
        column->addWidget(all);
    }
}

void BreachScannerPage::presentRemovalIfAsked()
{
    const std::optional<QString>& removing = m_state.removing();
    if (removing == m_presentedRemoval)
        return;
    m_presentedRemoval = removing;
    if (!removing)
        return;
    ui::Alert alert;
    alert.title = BreachText::removeTitle(*removing);
    alert.message = text("p15RemoveBody");
    const QPointer<BreachScannerPage> self(this);
    alert.buttons = {
        {text("p15Remove"), ui::AlertButton::Role::destructive,
         [self] {
             if (self)
                 self->m_state.removeAddress(self->m_state.removing());
         }},
        {text("p15Cancel"), ui::AlertButton::Role::cancel,
         [self] {
             if (self)
                 self->m_state.cancelRemove();
         }},
    };
    m_alerts.present(window(), alert);
}

void BreachScannerPage::refreshNotice()
{
    const std::optional<QString>& notice = m_state.notice();
    const QString shown = m_notice ? m_notice->accessibleName() : QString();
    if (notice && m_notice && shown == *notice)
        return;
    delete m_notice;
    m_notice = nullptr;
    if (!notice)
        return;
    m_notice = new NoticeBanner(*notice, palette(), m_theme, [this] { m_state.dismissNotice(); });
    m_notice->setParent(this);
    m_notice->show();
}

void BreachScannerPage::placeOverlays()
{
    const QSize back = m_back->sizeHint();
    m_back->setGeometry(int(m_insets.side), int(m_insets.top), back.width(), back.height());
    m_back->raise();
    int covered = 0;
    if (m_notice) {
        const int width = std::max(0, this->width() - 32);
        const int height = m_notice->hasHeightForWidth() ? m_notice->heightForWidth(width) : m_notice->sizeHint().height();
        m_notice->setGeometry(16, this->height() - 16 - height, width, height);
        m_notice->raise();
        covered = height + 16;
    }
    // The column ends above the notice, so its end can still be scrolled into view, and starts
    // below the back button, so nothing scrolls under it.
    const int band = backBand();
    if (m_scroll)
        m_scroll->setGeometry(0, band, width(), std::max(0, height() - covered - band));
}
