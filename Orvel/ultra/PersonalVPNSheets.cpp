/*
 * Builds three notices about a personal server from one shared column of picture, heading, body
 * lines and capsule buttons. The base constructor lays out the picture and the heading; a derived
 * constructor then adds its text with addLine, makes its buttons with capsuleButton and hands them
 * to addButtons. It also sets m_default, and where needed m_cancel, which keyPressEvent reads
 * later, and m_ended, which paintEvent reads for the ground. Colours come from the dark flag given
 * at construction. Clicks run the presenter's callbacks directly, and of the buttons only Connect
 * also closes the window from here.
 */
#include "ultra/PersonalVPNSheets.h"

#include "resources/L10n.h"
#include "resources/ShellImages.h"
#include "ui/LinkOpener.h"
#include "ui/Keys.h"
#include "ui/SetupSpinner.h"
#include "ui/StyledButton.h"
#include "ui/Symbols.h"
#include "ui/Text.h"
#include "ultra/PersonalVPNIPChange.h"

#include <Fonts.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// Width over height: a column of 336 points gives a picture of qRound(336 / 1.8) = 187 points.
constexpr qreal kPictureAspect = 1.8;
constexpr qreal kPictureRadius = 14;

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// A capsule button of the sheets: filled, outlined inside its edge, or both; its title on one
// line, shrinking before it is cut, with an optional symbol after it.
struct SheetCapsuleStyle final : ui::ButtonStyle {
    // With this default nothing shows behind the title, which is how the Later button gets its
    // outline-only look.
    QColor fill = Qt::transparent;
    std::optional<QColor> edge;
    QColor ink;
    qreal height = 46;
    qreal tracking = 0;
    // At 1 the title may not shrink at all; 0.8 lets a 15-point title go down to 12.
    qreal minimumScale = 1;
    bool uppercase = false;
    QString symbol;

    // The 40 is 20 points of air on each side of the title. It is only a hint for the width:
    // capsuleButton gives the button an expanding policy, so the row or stack decides how wide it
    // gets.
    QSizeF size(const ui::ButtonContent& content) const override
    {
        return {QFontMetricsF(content.font).horizontalAdvance(content.text) + 40, height};
    }
    // The radius is half the height, so the corners outside the round ends do not belong to the
    // button.
    QPainterPath hitShape(const QRectF& rect) const override
    {
        QPainterPath path;
        path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        return path;
    }
    // Paints in layers: fill, outline, then title and symbol. The order matters because the press
    // opacity is set between the second and the third.
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content,
              const ui::ButtonState& state) const override
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal r = rect.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, r, r);
        if (edge) {
            // A 1-point pen is centred on its path, so the path moves in by half a point to keep
            // the stroke within the rect. The radius shrinks by the same half to keep the curves
            // parallel.
            painter.setPen(QPen(*edge, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
        }
        // Fades in proportion to the press: at 0.5 the opacity is halfway between 1 and
        // kPlainPressedOpacity. The fill and outline are already painted, so only the title and
        // symbol fade.
        if (state.press > 0)
            painter.setOpacity(1 - (1 - ui::kPlainPressedOpacity) * state.press);
        ui::TextStyle text;
        text.font = ui::tracked(content.font, tracking);
        text.color = ink;
        text.alignment = Qt::AlignCenter;
        text.uppercase = uppercase;
        text.lineLimit = 1;
        text.minimumScaleFactor = minimumScale;
        // 18 is the 8-point gap plus the 10-point symbol. It is taken from the title's width
        // before fitting, so a long title shrinks rather than running into the symbol.
        const qreal symbolRoom = symbol.isEmpty() ? 0 : 18;
        QRectF textRect = rect.adjusted(16, 0, -16 - symbolRoom, 0);
        // The title is fitted first because its final font, possibly scaled down, decides the
        // width that the centring below works with.
        const ui::FitLabel::Fit fit = ui::FitLabel::fit(content.text, text, textRect.width());
        const qreal textWidth = QFontMetricsF(fit.font).horizontalAdvance(fit.lines.value(0));
        if (!symbol.isEmpty()) {
            // The title and the symbol centred together, 8 points apart.
            const qreal total = textWidth + symbolRoom;
            // With a 100-point title on a button centred at 150, the total is 118: the title runs
            // from 91 to 191 and the symbol from 199 to 209, even about the centre.
            textRect = QRectF(rect.center().x() - total / 2, rect.top(), textWidth, rect.height());
            ui::Symbols::shared().draw(painter, symbol, QRectF(textRect.right() + 8, rect.center().y() - 5, 10, 10), ink);
        }
        ui::FitLabel::draw(painter, content.text, text, textRect);
        painter.restore();
    }
};

// The picture on top of every sheet: spread to the column's width, 1/1.8 as tall, rounded.
class Picture final : public QWidget {
public:
    // The size is fixed here, before any layout runs, so the preparing sheet can already place its
    // spinner by the picture's width and height.
    Picture(const QString& name, int width, QWidget* parent) : QWidget(parent), m_name(name)
    {
        setFixedSize(width, qRound(width / kPictureAspect));
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kPictureRadius, kPictureRadius);
        // The clip must be set before the artwork is drawn, since it is what rounds the corners.
        painter.setClipPath(clip);
        ShellImages::artwork(m_name).draw(painter, QRectF(rect()));
    }

private:
    QString m_name;
};

// Makes a label that wraps at exactly the given width, so its height follows from the text. It has
// no parent yet; adding it to a sheet's layout gives it one.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, int width)
{
    QLabel* label = ui::plainLabel(text, font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFixedWidth(width);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

namespace {

// The button comes back without a parent and is owned by the sheet once its layout is placed. The
// action is called without a test, so it must not be empty.
ui::StyledButton* capsuleButton(MacTheme& theme, const QString& title, const QFont& font, SheetCapsuleStyle style,
                                const QString& identifier, std::function<void()> action)
{
    auto* button = new ui::StyledButton(theme);
    button->setFont(font);
    button->setText(title);
    // Read before the style is moved into the button below.
    const qreal height = style.height;
    button->setButtonStyle(std::move(style));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(int(height));
    button->setObjectName(identifier);
    // The button is also the connection's context, so the stored action goes when the button does.
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

// Closes the sheet window the view sits in, once.
void dismiss(QWidget* view)
{
    // The visibility test makes a second call harmless: if a callback has already closed the
    // dialog, it is not rejected again. A sheet shown outside a QDialog is left alone.
    if (auto* dialog = qobject_cast<QDialog*>(view->window()); dialog && dialog->isVisible())
        dialog->reject();
}

QFont systemFont(qreal size, QFont::Weight weight)
{
    return design::Font::system(size, weight);
}

} // namespace

// The ended flag matters in the dark scheme only; in the light one both grounds are white.
QColor PersonalVPNSheet::background(bool dark, bool ended)
{
    if (!dark)
        return Qt::white;
    return ended ? rgb(28, 33, 71) : rgb(26, 35, 80);
}

QColor PersonalVPNSheet::heading(bool dark)
{
    return dark ? rgb(238, 242, 255) : rgb(32, 43, 81);
}

QColor PersonalVPNSheet::body(bool dark)
{
    return dark ? rgb(201, 209, 234) : rgb(61, 69, 89);
}

// Derived constructors rely on what is set up here: m_picture for overlays, m_text for the lines
// and m_column for the buttons.
PersonalVPNSheet::PersonalVPNSheet(MacTheme& theme, bool dark, int width, const QMargins& padding, const QString& picture,
                                   const QString& title, const QFont& titleFont, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_dark(dark)
{
    setFixedWidth(width);
    setAccessibleName(title);
    // The width left between the side margins, shared by the picture and every label: 380 with 22
    // on each side gives 336.
    const int column = width - padding.left() - padding.right();
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding);
    m_column->setSpacing(14);
    // Ties the sheet's size to its contents, so its height follows the wrapped text and it cannot
    // be stretched by hand.
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    m_picture = new Picture(picture, column, this);
    m_column->addWidget(m_picture);
    // A nested column, so heading and lines stand 6 apart while the blocks around them stand 14
    // apart.
    m_text = new QVBoxLayout;
    m_text->setSpacing(6);
    m_title = wrappedLabel(title, titleFont, heading(dark), column);
    m_title->setObjectName(QStringLiteral("sheet.title"));
    m_text->addWidget(m_title);
    m_column->addLayout(m_text);
}

// Lines appear in the order of the calls. The column width is worked out again from the sheet's
// fixed width and margins, which the constructor has already set.
QLabel* PersonalVPNSheet::addLine(const QString& text, const QColor& color, qreal lineSpacing)
{
    const int column = width() - m_column->contentsMargins().left() - m_column->contentsMargins().right();
    QLabel* label = wrappedLabel(text, systemFont(13, QFont::Normal), color, column);
    if (lineSpacing > 0) {
        // Rich text only for the spacing: the text itself is escaped.
        label->setTextFormat(Qt::RichText);
        // The line height is the font's own spacing plus the extra: 16 with 1.95 more gives
        // 17.95px. The text is put in last, so a percent sign followed by a digit in it is not
        // taken for a placeholder.
        label->setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>")
                           .arg(QFontMetricsF(label->font()).lineSpacing() + lineSpacing)
                           .arg(text.toHtmlEscaped()));
    }
    m_text->addWidget(label);
    return label;
}

// A gap of 4 against the spacing of 14 makes a spacer of -10, which takes back part of the
// distance the column would leave.
void PersonalVPNSheet::addButtons(QLayout* buttons, int gapAbove)
{
    // The column's spacing stands between blocks; the buttons sit closer to the text.
    m_column->addSpacing(gapAbove - m_column->spacing());
    m_column->addLayout(buttons);
}

// Keypad Enter carries the keypad modifier, so that one is masked out; with Shift, Control or
// another modifier the key is not plain and goes on to the base class.
void PersonalVPNSheet::keyPressEvent(QKeyEvent* event)
{
    // Keys no control took: Return is the default button, Escape the sheet's own way out (else
    // the sheet window's dismissal).
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_default) {
        m_default->click();
        return;
    }
    // Without an m_cancel of its own, a sheet lets Escape through to the base class, which ignores
    // it so that the dialog around the sheet gets it.
    if (plain && event->key() == Qt::Key_Escape && m_cancel) {
        m_cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// m_ended is read at paint time, so a derived constructor can still set it after the base has run.
void PersonalVPNSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background(m_dark, m_ended));
}

// Leaves m_cancel empty, so Escape is the window's to handle. The OK button only calls onOK, and
// closing is up to the presenter.
PersonalVPNPreparingSheet::PersonalVPNPreparingSheet(MacTheme& theme, bool dark, std::function<void()> onOK, QWidget* parent)
    : PersonalVPNSheet(theme, dark, 380, QMargins(22, 26, 22, 22), QStringLiteral("PersonalVPNBuilding"),
                       L10n(QStringLiteral("dedicatedPreparingTitle")), design::Font::custom(QStringLiteral("Oswald-Light"), 22),
                       parent)
{
    setObjectName(QStringLiteral("dedicatedPreparing"));
    // The setup spinner in the picture's bottom-trailing corner.
    auto* spinner = new ui::SetupSpinner(dark, m_picture);
    // The spinner is a child of the picture outside any layout, so it is placed by hand, its disc
    // 12 points from the right and bottom edges.
    spinner->move(int(m_picture->width() - ui::SetupSpinner::kDisc - 12),
                  int(m_picture->height() - ui::SetupSpinner::kDisc - 12));
    addLine(L10n(QStringLiteral("dedicatedPreparingLine")), body(dark));

    SheetCapsuleStyle style;
    style.fill = dark ? rgb(238, 242, 255) : rgb(32, 43, 81);
    style.ink = dark ? rgb(32, 43, 81) : QColor(Qt::white);
    m_ok = capsuleButton(theme, L10n(QStringLiteral("dedicatedPreparingOK")), systemFont(16, QFont::DemiBold), style,
                         QStringLiteral("dedicatedPreparing.ok"), std::move(onOK));
    m_default = m_ok;
    auto* row = new QHBoxLayout;
    row->addWidget(m_ok);
    addButtons(row, 4);
}

PersonalVPNReadySheet::PersonalVPNReadySheet(MacTheme& theme, const DedicatedIP& entry, bool dark,
                                             std::function<void()> onConnect, std::function<void()> onLater, QWidget* parent)
    : PersonalVPNSheet(theme, dark, 380, QMargins(24, 24, 24, 24), QStringLiteral("PersonalVPNSetup"),
                       L10n(QStringLiteral("dedicatedReadyTitle %@"), l10n::localizable, {entry.displayName()}),
                       design::Font::custom(QStringLiteral("Oswald-Light"), 22), parent)
{
    setObjectName(QStringLiteral("main.dedicatedReady"));
    addLine(L10n(QStringLiteral("dedicatedReadyLine")), body(dark));

    SheetCapsuleStyle later;
    QColor faint = heading(dark);
    faint.setAlphaF(0.3);
    later.edge = faint;
    later.ink = heading(dark);
    m_later = capsuleButton(theme, L10n(QStringLiteral("dedicatedReadyLater")), systemFont(16, QFont::DemiBold), later,
                            QStringLiteral("dedicatedReady.later"), onLater);
    // The same callback as the Later button, which is why onLater is copied above and not moved.
    m_cancel = onLater;

    SheetCapsuleStyle connectStyle;
    connectStyle.fill = dark ? rgb(58, 124, 105) : rgb(83, 201, 144);
    connectStyle.ink = Qt::white;
    // onConnect runs before the window closes, so it must not delete the sheet at once: dismiss
    // still uses it afterwards.
    m_connect = capsuleButton(theme, L10n(QStringLiteral("dedicatedReadyConnect")), systemFont(16, QFont::DemiBold),
                              connectStyle, QStringLiteral("dedicatedReady.connect"),
                              [this, onConnect = std::move(onConnect)] {
                                  onConnect();
                                  dismiss(this);
                              });
    m_default = m_connect;
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Equal stretch makes both buttons the same width whatever their titles: (332 - 12) / 2 = 160
    // points.
    row->addWidget(m_later, 1);
    row->addWidget(m_connect, 1);
    addButtons(row, 4);
}

QString PersonalVPNEndedSheet::bodyLine(const DedicatedIP& entry, const std::optional<QString>& selectedNow,
                                        const QString& language)
{
    const QString city = L10n(QStringLiteral("dedicatedEndedPaidLine %@"), l10n::localizable, {entry.city()});
    if (!selectedNow)
        return city;
    // An empty language counts as English and so gets the blank. The tests are on prefixes, so
    // "zh-Hans" and "zh-Hant" both match "zh".
    const QString lang = language.isEmpty() ? QStringLiteral("en") : language;
    const bool noBlank = lang.startsWith(QLatin1String("ja")) || lang.startsWith(QLatin1String("zh"));
    return city + (noBlank ? QString() : QStringLiteral(" "))
        + L10n(QStringLiteral("dedicatedEndedBackLine %@"), l10n::localizable, {*selectedNow});
}

PersonalVPNEndedSheet::PersonalVPNEndedSheet(MacTheme& theme, const DedicatedIP& entry,
                                             const std::optional<QString>& selectedNow, bool dark,
                                             std::function<void()> onOK, OpenURL openURL, QWidget* parent)
    : PersonalVPNSheet(theme, dark, 340, QMargins(14, 14, 14, 20), QStringLiteral("PersonalVPNEnded"),
                       L10n(QStringLiteral("dedicatedEndedSheetTitle")), systemFont(18, QFont::DemiBold), parent)
{
    // Set after the base constructor but before the first paint, in time for the ended ground.
    m_ended = true;
    setObjectName(QStringLiteral("main.dedicatedEnded"));
    // 15 percent of the 13-point body size, so 1.95 points more between lines.
    const qreal spacing = 0.15 * 13;
    m_body = addLine(bodyLine(entry, selectedNow, l10n::language()), body(dark), spacing);
    addLine(L10n(QStringLiteral("dedicatedEndedWayBack")), heading(dark), spacing);

    const QFont font = design::Font::custom(QStringLiteral("Oswald-Light"), 15);
    SheetCapsuleStyle getBack;
    getBack.fill = dark ? rgb(58, 124, 105) : rgb(83, 201, 144);
    // In the light scheme the edge equals the fill and does not show; only the dark one has a
    // visible rim.
    getBack.edge = dark ? rgb(108, 158, 144) : rgb(83, 201, 144);
    getBack.ink = rgb(248, 252, 255);
    getBack.height = 40;
    getBack.tracking = 0.3;
    getBack.minimumScale = 0.8;
    getBack.uppercase = true;
    getBack.symbol = QStringLiteral("arrow.up.right");
    // Must be settled before the lambda below copies openURL, as the copy is called without a
    // test.
    if (!openURL)
        openURL = [](const QUrl& url) { ui::LinkOpener::open(url); };
    m_getBack = capsuleButton(theme, L10n(QStringLiteral("dedicatedEndedGetBack")), font, getBack,
                              QStringLiteral("dedicatedEnded.getBack"), [openURL, onOK] {
                                  openURL(PersonalVPNIPChange::defaultPaymentPage());
                                  onOK();
                              });

    // Starts as a copy, so height, tracking, scaling and capitals stay the same for both buttons;
    // only the colours and the symbol differ. A change to those shared values above reaches this
    // one too.
    SheetCapsuleStyle ok = getBack;
    ok.fill = dark ? rgb(28, 33, 67) : rgb(244, 244, 246);
    ok.edge = dark ? rgb(86, 90, 116) : rgb(220, 226, 239);
    ok.ink = dark ? rgb(238, 242, 255) : rgb(32, 43, 81);
    ok.symbol.clear();
    m_ok = capsuleButton(theme, L10n(QStringLiteral("dedicatedEndedOK")), font, ok, QStringLiteral("dedicatedEnded.ok"), onOK);
    // Return acknowledges the notice and does not open the web page.
    m_default = m_ok;

    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    stack->addWidget(m_getBack);
    stack->addWidget(m_ok);
    addButtons(stack, 2);
}
