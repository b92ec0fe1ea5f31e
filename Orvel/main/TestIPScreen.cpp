/*
 * Builds a card of label-and-value rows over a drifting background and keeps it in step with the
 * model. Text takes one path: the model signals new information, showInfo() reads it and fits each
 * value to the width of its cell. Loading takes another: the model's flag drives one tween, whose
 * value between 0 and 1 sets the alpha and visibility of values and spinners together. A scheme
 * change repaints from that same tween value, so it does not disturb a running fade. The row
 * arrays are indexed by the enum's own values.
 */
#include "main/TestIPScreen.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "resources/L10n.h"
#include "ui/Environment.h"
#include "ui/IconButtons.h"
#include "ui/Keys.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/Text.h"
#include "ui/Tween.h"

#include <Colors.h>
#include <DriftingMeshBackground.h>
#include <Fonts.h>

#include "platform/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Resolves a design colour for one scheme. The callers here pass false even on a dark page: they
// take their dark colours from MacTheme, or, like the row symbols, keep the light one in both
// schemes.
QColor token(const design::Color& color, bool dark)
{
    return color.resolve(dark ? design::OrvelColorScheme::dark : design::OrvelColorScheme::light);
}

// The card: rounded, filled, ringed by a 1-point line inside its edge, a divider under every row
// but the last.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) { }
    // A plain field: changing it repaints nothing, so whoever sets it must call update()
    // afterwards, as applyScheme() does.
    bool dark = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect());
        QPainterPath outline;
        outline.addRoundedRect(area, 20, 20);
        // The fill and the dividers are plain rectangles; the clip is what cuts them to the
        // rounded corners.
        painter.setClipPath(outline);
        painter.fillRect(area, dark ? MacTheme::midnight() : QColor(Qt::white));
        const QColor divider = dark ? MacTheme::indigo() : token(design::Color::orvelSignUpLightGray(), false);
        // Starting at 1 puts a line on the last point of each row that has another below it: with
        // 44-point rows at y = 43, 87 and 131. This matches the layout only while the rows keep
        // their fixed height and the card's layout has no margins or spacing.
        for (int i = 1; i < int(TestIPScreen::rows.size()); ++i)
            painter.fillRect(QRectF(0, i * TestIPScreen::kRowHeight - 1, area.width(), 1), divider);
        painter.setClipping(false);
        painter.setPen(QPen(dark ? MacTheme::indigo() : MacTheme::haze(), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles its path, so moving the path in by 0.5 keeps the whole ring
        // inside the widget. The radius drops by the same 0.5, from 20 to 19.5, to stay parallel
        // to the fill's edge.
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 19.5, 19.5);
    }
};

// A row's symbol, 17 points in a 22-point frame.
class RowIcon final : public QWidget {
public:
    RowIcon(const QString& name, QWidget* parent) : QWidget(parent), m_name(name) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The spare 22 - 17 = 5 points are split evenly, which gives the 2.5 offset on each side.
        ui::Symbols::shared().draw(painter, m_name, QRectF(2.5, 2.5, 17, 17),
                                   token(design::Color::menuIconBlue(), false));
    }

private:
    QString m_name;
};

// A value on one line: shrunk down to the minimum scale, then cut short.
void fitValue(QLabel* label, const QString& text, int width)
{
    // The scale limit of 0.7 lets the 17-point font shrink to 11.9 points before the text is
    // elided at its right end.
    ui::TextStyle style;
    style.font = design::Font::system(17, QFont::Light);
    style.lineLimit = 1;
    style.minimumScaleFactor = TestIPScreen::kMinimumScale;
    style.elide = Qt::ElideRight;
    const ui::FitLabel::Fit fit = ui::FitLabel::fit(text, style, width);
    label->setFont(fit.font);
    label->setText(fit.lines.value(0));
    // The label may hold a shortened text, so assistive technology is given the whole value here;
    // the tool tip offers it to the pointer only when something was cut.
    label->setAccessibleName(text);
    ui::setPlainToolTip(label, fit.elided ? text : QString());
}

} // namespace

QString TestIPScreen::symbol(Row row)
{
    switch (row) {
    case Row::ipAddress: return QStringLiteral("square.and.pencil");
    case Row::geolocation: return QStringLiteral("location.circle");
    case Row::provider: return QStringLiteral("wifi");
    case Row::status: return QStringLiteral("lock.shield");
    }
    // Reached by no enumerator. Leaving out a default case lets compilers warn when a new Row has
    // no symbol.
    return {};
}

QString TestIPScreen::titleKey(Row row)
{
    switch (row) {
    case Row::ipAddress: return QStringLiteral("testIPAddress");
    case Row::geolocation: return QStringLiteral("testIPGeolocation");
    case Row::provider: return QStringLiteral("testIPProvider");
    case Row::status: return QStringLiteral("testIPStatus");
    }
    return {};
}

// The tween starts at 1 when a lookup is already running, since the loading signal reports only
// later changes. Widgets made without a parent get one when their layout is installed or they are
// added to it.
TestIPScreen::TestIPScreen(AppModel& model, MacTheme& theme, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_loadingFade(new ui::Tween(model.isLoadingIP() ? 1.0 : 0.0, this))
{
    setObjectName(QStringLiteral("testIP"));
    m_background = new design::DriftingMeshBackground(design::MeshPalette::serverListLight(), true, this);
    m_background->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_close = new ui::RoundCloseButton(theme, QStringLiteral("closeHelp"), onClose);
    m_close->setObjectName(QStringLiteral("testIP.close"));
    // The shortcut covers the window, so Esc closes the page wherever in that window the focus is.
    ui::bindKey(this, QKeySequence(Qt::Key_Escape), onClose, Qt::WindowShortcut);
    m_header = new QWidget;
    auto* header = new QHBoxLayout(m_header);
    header->addStretch(1);
    header->addWidget(m_close);

    m_sectionTitle = new QLabel(L10n(QStringLiteral("testIPSectionTitle")).toUpper());
    m_sectionTitle->setTextFormat(Qt::PlainText);
    m_sectionTitle->setFont(design::Font::system(13));
    m_sectionTitle->setFixedWidth(kCardWidth);

    auto* card = new Card(nullptr);
    m_card = card;
    m_card->setFixedWidth(kCardWidth);
    auto* cardRows = new QVBoxLayout(m_card);
    cardRows->setContentsMargins(0, 0, 0, 0);
    cardRows->setSpacing(0);
    for (Row row : rows) {
        // The enumerators count from 0 in the order of rows, so the value is the index into the
        // four-element arrays. A new row needs those arrays enlarged as well.
        const std::size_t i = std::size_t(row);
        auto* line = new QWidget;
        line->setFixedHeight(kRowHeight);
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(10, 0, 10, 0);
        cells->setSpacing(4);
        m_icons[i] = new RowIcon(symbol(row), line);
        m_titles[i] = new QLabel(L10n(titleKey(row)));
        m_titles[i]->setTextFormat(Qt::PlainText);
        m_titles[i]->setFont(design::Font::system(17, QFont::Light));
        m_titles[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_values[i] = new QLabel;
        m_values[i]->setTextFormat(Qt::PlainText);
        m_values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_values[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_values[i]->setObjectName(QStringLiteral("testIP.value.%1").arg(i));
        // No colour yet: showLoadingFade() sets the tint, because its alpha depends on how far the
        // fade has come.
        m_spinners[i] = new ui::Spinner(QColor(), 16);
        auto* valueCell = new QWidget;
        auto* stack = new QStackedLayout(valueCell);
        // StackAll keeps value and spinner on top of each other in one cell; the default mode
        // shows one at a time, which would rule out a cross-fade.
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->addWidget(m_values[i]);
        stack->addWidget(m_spinners[i]);
        stack->setAlignment(m_spinners[i], Qt::AlignRight | Qt::AlignVCenter);
        cells->addWidget(m_icons[i]);
        cells->addWidget(m_titles[i]);
        cells->addSpacing(8);
        cells->addWidget(valueCell, 1);
        cardRows->addWidget(line);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addSpacing(25);
    column->addWidget(m_sectionTitle, 0, Qt::AlignHCenter);
    column->addSpacing(15);
    column->addWidget(m_card, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Replaces the header layout's default margins until the owner passes the window's real
    // insets. It needs m_header's layout to exist already.
    setCornerInsets({});

    connect(&model, &AppModel::ipInfoChanged, this, &TestIPScreen::showInfo);
    connect(&model, &AppModel::isLoadingIPChanged, this, &TestIPScreen::showLoading);
    connect(&model, &AppModel::stateChanged, this, &TestIPScreen::stateChanged);
    theme.follow(this, [this](design::OrvelColorScheme) { applyScheme(); });
    connect(m_loadingFade, &ui::Tween::valueChanged, this, [this](const QVariant& v) { showLoadingFade(v.toDouble()); });
    showInfo();
}

void TestIPScreen::setCornerInsets(const ui::CornerInsets& insets)
{
    m_header->layout()->setContentsMargins(0, int(insets.top), int(insets.side), 0);
}

void TestIPScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_background->lower();
    // The exchange runs first and sets the flag whatever follows, so a page asks at most once on
    // being shown, and a show during a snapshot uses up that one request.
    if (!std::exchange(m_refreshedOnShow, true) && !ui::Environment::isSnapshotting(this))
        m_model.refreshIPInfo();
    showInfo();
}

void TestIPScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The background is in no layout, so it has to be sized by hand. The values are then fitted
    // again, since their room may have changed.
    m_background->setGeometry(rect());
    showInfo();
}

void TestIPScreen::stateChanged(ConnectionState state)
{
    if (state == ConnectionState::connecting)
        return;
    // Each change asks once, a second later, even if the page has closed by then.
    AppModel* model = &m_model;
    // The callback is tied to the model and captures only that pointer, never this page. A change
    // at 0 ms and another at 400 ms lead to lookups at 1000 and 1400 ms; nothing here cancels the
    // first.
    platform::Clock::shared().schedule(std::chrono::milliseconds(kRefreshDelayMs), model,
                                       [model] { model->refreshIPInfo(); });
}

void TestIPScreen::showInfo()
{
    const std::optional<IPInfo> info = m_model.ipInfo();
    for (Row row : rows) {
        QString text;
        if (info) {
            switch (row) {
            case Row::ipAddress: text = info->ip; break;
            case Row::geolocation: text = info->location; break;
            case Row::provider: text = info->isp; break;
            case Row::status: text = info->status; break;
            }
        }
        QLabel* label = m_values[std::size_t(row)];
        // A label with no width yet is fitted to half the card, 320 / 2 = 160 points; showing or
        // resizing the page fits it again.
        const int room = label->width() > 0 ? label->width() : kCardWidth / 2;
        fitValue(label, text, room);
    }
}

void TestIPScreen::showLoading()
{
    // The values and the spinners cross-fade.
    m_loadingFade->animateTo(m_model.isLoadingIP() ? 1.0 : 0.0, kValueFadeMs, ui::Curve::easeOut());
}

// The cross-fade goes through the colours' alpha rather than opacity effects of their own: the
// whole page fades in and out through one, and Qt cannot draw an effect inside another.
void TestIPScreen::showLoadingFade(qreal loading)
{
    const bool dark = m_theme.isDark();
    const QColor ink = dark ? MacTheme::slate() : token(design::Color::menuIPGray(), false);
    // Scales the ink's own alpha instead of replacing it. With an opaque ink and loading at 0.25,
    // values are drawn at 0.75 and spinners at 0.25.
    auto faded = [&ink](qreal opacity) {
        QColor c = ink;
        c.setAlphaF(float(ink.alphaF() * opacity));
        return c;
    };
    for (Row row : rows) {
        QLabel* value = m_values[std::size_t(row)];
        ui::Spinner* spinner = m_spinners[std::size_t(row)];
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, faded(1 - loading));
        value->setPalette(palette);
        spinner->setTint(faded(loading));
        // Both show during the fade, but at either end the fully transparent one is hidden, so an
        // invisible value cannot be selected and an idle spinner is not left showing.
        value->setVisible(loading < 1);
        spinner->setVisible(loading > 0);
    }
}

void TestIPScreen::applyScheme()
{
    const bool dark = m_theme.isDark();
    m_background->setMeshPalette(dark ? design::MeshPalette::serverListDark() : design::MeshPalette::serverListLight());
    auto color = [](QLabel* label, const QColor& c) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, c);
        label->setPalette(palette);
    };
    color(m_sectionTitle, dark ? MacTheme::slate() : token(design::Color::menuLightGrayText(), false));
    for (Row row : rows) {
        const std::size_t i = std::size_t(row);
        color(m_titles[i], dark ? MacTheme::frost() : MacTheme::charcoal());
    }
    // Uses the tween's present value, so a scheme change halfway through a fade recolours both
    // sides without a jump.
    showLoadingFade(m_loadingFade->value().toDouble());
    // The cast holds because the constructor puts nothing but a Card in m_card; the header knows
    // it only as a QWidget, as Card is local to this file.
    static_cast<Card*>(m_card)->dark = dark;
    m_card->update();
}
