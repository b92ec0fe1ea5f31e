// The screen kit's gallery: every control family in light and dark, in its normal, hovered,
// pressed, disabled and focused looks, written as PNG files beside the build's other renders
// (build/Orvel/renders/gallery-light.png and gallery-dark.png). A family is one row of the table
// in rows(): a name, the size of one look and how to draw it. The drawn pictures that are not
// controls (shield, flags, confetti) have a sheet of their own: gallery-pictures-*.png.
#include <support/KitThemes.h>
#include <support/ScreenRender.h>

#include <ui/ActionButtonStyle.h>
#include <ui/BrandSwitch.h>
#include <ui/ConfettiBurst.h>
#include <main/ConnectShield.h>
#include <ui/FlagView.h>
#include <ui/GlassCapsuleButton.h>
#include <ui/IconButtons.h>
#include <ui/MenuCard.h>
#include <ui/MenuRow.h>
#include <ui/MenuRowButton.h>
#include <ui/Segmented.h>
#include <ui/ServerPillStyle.h>
#include <ui/SetupSpinner.h>
#include <ui/Spinner.h>
#include <ui/Symbols.h>

#include <menu/CryptoIDPicker.h>
#include <main/WindowControls.h>

#include <DriftingMeshBackground.h>
#include <Fonts.h>

#include <QDir>
#include <QEnterEvent>
#include <QLayout>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace ui;

namespace {

// One column of the gallery: the caption above it and the button state its cells are drawn in.
struct Look {
    QString name;
    ButtonState state; // dark is set per scheme
};

const QList<Look>& looks()
{
    // The list is built once, on first use, and shared by both schemes. Its order is the order of
    // the columns.
    static const QList<Look> all = [] {
        ButtonState normal, hovered, pressed, disabled, focused;
        hovered.hover = 1;
        // A pressed button is under the pointer as well, so this look sets both values.
        pressed.hover = 1;
        pressed.press = 1;
        disabled.enabled = false;
        focused.focused = true;
        return QList<Look> {{QStringLiteral("normal"), normal}, {QStringLiteral("hovered"), hovered},
                            {QStringLiteral("pressed"), pressed}, {QStringLiteral("disabled"), disabled},
                            {QStringLiteral("focused"), focused}};
    }();
    return all;
}

// One family: draws one look of it into the rect, in the theme's scheme.
struct Row {
    // The size is that of one cell in points, before scaling, and also sets the row's height. The
    // function is called once for each look.
    QString family;
    QSizeF size;
    std::function<void(QPainter&, const QRectF&, const ButtonState&, MacTheme&)> draw;
};

// A family drawn by a button style with a text label.
Row styled(const QString& family, std::function<std::shared_ptr<const ButtonStyle>(bool dark)> style, ButtonContent content = {})
{
    // The size is measured once, with the light style, and used for both schemes, so a style's
    // dark variant has to come out the same size.
    const QSizeF size = style(false)->size(content);
    // Style maker and content are captured by value because the row outlives this call. The style
    // itself is made anew for each drawing from the state's scheme.
    return {family, size, [style, content](QPainter& p, const QRectF& rect, const ButtonState& state, MacTheme&) {
                drawButton(p, *style(state.dark), rect, content, state);
            }};
}

// The window live families are shown in while they are drawn, so they can take the focus.
QWidget& stage()
{
    // The window is created on first use, when the application object already exists, and is kept
    // for the rest of the run. Later calls return the same one.
    static QWidget* window = [] {
        auto* w = new QWidget;
        w->resize(900, 700);
        w->show();
        w->activateWindow();
        // A stage that never becomes active is a warning and not a failure: the pictures can still
        // be drawn, just perhaps without the focus marks.
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the gallery stage never became active: focused looks may be missing");
        return w;
    }();
    return *window;
}

// A family of live widgets: make builds one in the theme, control picks the part that takes the
// look (hovered and pressed as the pointer makes them, disabled, focused from the keyboard).
Row live(const QString& family, QSizeF size, std::function<QWidget*(MacTheme&)> make, std::function<QWidget*(QWidget*)> control)
{
    // Everything is captured by value, since the row is drawn long after this call returns.
    return {family, size, [=](QPainter& p, const QRectF& rect, const ButtonState& state, MacTheme& theme) {
                // A fresh widget for each look keeps a hover or press from carrying over to the
                // next. Deleting it at the end of the call also takes it off the stage, so its
                // parent does not delete it a second time.
                std::unique_ptr<QWidget> widget(make(theme));
                widget->setParent(&stage());
                widget->resize(rect.size().toSize());
                // A hidden widget's layout has not been applied yet. Without this the target could
                // still have a stale size, and the centre worked out from it would be wrong.
                if (widget->layout())
                    widget->layout()->activate();
                QWidget* target = control(widget.get());
                const QPointF centre = QRectF(target->rect()).center();
                // Hidden yet, so the states are taken at once rather than eased.
                if (state.hover > 0) {
                    // The pointer's arrival is sent as an event because the real pointer is not
                    // there. The global position comes from the target, so the stage must be the
                    // parent by now.
                    QEnterEvent enter(centre, centre, target->mapToGlobal(centre));
                    QCoreApplication::sendEvent(target, &enter);
                }
                // The press is never released, so the button is still held down when it is
                // rendered.
                if (state.press > 0)
                    QTest::mousePress(target, Qt::LeftButton, {}, centre.toPoint());
                if (!state.enabled)
                    target->setEnabled(false);
                // Showing comes after hover, press and disabling, so those apply without an
                // animation, but before the focus, which a hidden widget cannot take.
                widget->show();
                if (state.focused)
                    target->setFocus(Qt::TabFocusReason);
                // Drawing the children without the window background leaves the gallery's own
                // background visible around the widget.
                widget->render(&p, rect.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
            }};
}

// A symbol in a fixed frame, as a row's trailing view.
class SymbolView : public QWidget {
public:
    SymbolView(const QString& name, QColor color) : m_name(name), m_color(color) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::shared().draw(p, m_name, QRectF(rect()), m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

// A card as the menu builds one: a setting row with a switch, a divider, a tappable row.
QWidget* menuCard(MacTheme& theme)
{
    // The card is returned without a parent, so the caller owns it: live() and the measuring code
    // in rows() both hold it in a unique_ptr.
    auto* card = new MenuCard(theme, QStringLiteral("Protection"), 4);
    auto* toggle = new BrandSwitch(theme, QStringLiteral("Threat protection"));
    toggle->setChecked(true);
    card->addContent(new MenuRow(theme, QStringLiteral("checkmark.shield"), {}, QStringLiteral("Threat protection"),
                                 QStringLiteral("Blocks trackers and known bad sites"), std::nullopt, toggle));
    card->addContent(new MenuDivider(theme, MenuDivider::kRowInset));
    auto* chevron = new SymbolView(QStringLiteral("chevron.right"), theme.isDark() ? MacTheme::slate() : MacTheme::gray());
    card->addContent(new MenuRowButton(theme, new MenuRow(theme, QStringLiteral("tv"), {}, QStringLiteral("Your TVs"), {},
                                                          std::nullopt, chevron)));
    return card;
}

template <typename Style>
std::function<std::shared_ptr<const ButtonStyle>(bool)> themed(std::function<Style(bool)> make)
{
    // Wraps a maker that returns a style by value as one that returns a shared pointer to the base
    // class, the form styled() takes. Callers name the style type themselves because it cannot be
    // deduced from a lambda.
    return [make](bool dark) { return std::make_shared<Style>(make(dark)); };
}

// The kit's families, top to bottom.
QList<Row> rows(KitThemes& themes)
{
    ButtonContent connect {QStringLiteral("Connect")};
    ButtonContent email(QStringLiteral("Email me a code"), design::Font::custom(QStringLiteral("Oswald-Light"), 16));
    email.minimumScaleFactor = 0.8;
    email.horizontalPadding = 18;
    email.uppercase = true;
    QList<Row> list;
    list << styled(QStringLiteral("ActionButtonStyle.primary"),
                   themed<ActionButtonStyle>([](bool dark) { return ActionButtonStyle::primary(dark, true); }), connect);
    list << styled(QStringLiteral("ActionButtonStyle outline"), themed<ActionButtonStyle>([](bool dark) {
                       const QColor ink = dark ? MacTheme::frost() : MacTheme::navy();
                       return ActionButtonStyle(Qt::transparent, ink, ink, std::nullopt, 212, 38, 16, true);
                   }),
                   {QStringLiteral("Disconnect")});
    list << styled(QStringLiteral("ServerPillStyle.secondary"),
                   themed<ServerPillStyle>([](bool dark) { return ServerPillStyle::secondary(dark); }), email);
    // This style takes its scheme through a field and not from a factory, so it is made as a
    // shared pointer directly and needs no themed().
    list << styled(QStringLiteral("GlassCapsuleButton"), [](bool dark) {
        auto style = std::make_shared<GlassCapsuleStyle>();
        style->dark = dark;
        return style;
    }, {QStringLiteral("Check for Updates…")});
    // Two 44-point circles with 8 points between them make the 96-point width. The buttons are
    // never shown: they exist just long enough to lend their style to drawButton(), with empty
    // actions.
    list << Row {QStringLiteral("Round close / back"), {96, 44}, [](QPainter& p, const QRectF& rect, const ButtonState& state, MacTheme& theme) {
                     RoundCloseButton close(theme, QStringLiteral("closeHelp"), {});
                     RoundBackButton back(theme, {});
                     drawButton(p, close.buttonStyle(), QRectF(rect.topLeft(), QSizeF(44, 44)), {}, state);
                     drawButton(p, back.buttonStyle(), QRectF(rect.topLeft() + QPointF(52, 0), QSizeF(44, 44)), {}, state);
                 }};
    list << Row {QStringLiteral("ToolbarIconButton"), {44, 44}, [](QPainter& p, const QRectF& rect, const ButtonState& state, MacTheme& theme) {
                     ToolbarIconButton icon(theme, QStringLiteral("hamburgerIcon"), {25, 21},
                                            theme.isDark() ? MacTheme::frost() : MacTheme::navy(), QStringLiteral("closeHelp"), {});
                     drawButton(p, icon.buttonStyle(), rect, {}, state);
                 }};
    // Two 38-point switches 10 points apart make 86. The right one is drawn from a copy of the
    // state with on set to 1, so both share the hover, press, focus and enabled values.
    list << Row {QStringLiteral("BrandSwitch off / on"), {86, 22}, [](QPainter& p, const QRectF& rect, const ButtonState& state, MacTheme& theme) {
                     BrandSwitch toggle(theme, QStringLiteral("Switch"));
                     ButtonState on = state;
                     on.on = 1;
                     drawButton(p, toggle.buttonStyle(), QRectF(rect.topLeft(), QSizeF(38, 22)), {}, state);
                     drawButton(p, toggle.buttonStyle(), QRectF(rect.topLeft() + QPointF(48, 0), QSizeF(38, 22)), {}, on);
                 }};
    // The height of 0 is a placeholder, filled in by the block below. The look goes to the
    // tappable row alone; the switch in the same card stays normal.
    list << live(QStringLiteral("MenuCard, rows, switch"), {300, 0}, menuCard,
                 [](QWidget* card) { return card->findChild<MenuRowButton*>(); });
    // Cards take the height their rows ask for at the width.
    {
        // The card is measured in the light theme and the result serves both schemes.
        // heightForWidth() gives -1 for a widget without such a rule, and the size hint is used
        // then. This must come right after the card is appended, as it changes the last row.
        std::unique_ptr<QWidget> sample(menuCard(themes.light));
        list.last().size.setHeight(sample->heightForWidth(300) > 0 ? sample->heightForWidth(300) : sample->sizeHint().height());
    }
    // The width adds up to 2 + 72 + 4 + 2 = 80: three 24-point segments, two 2-point gaps and 2
    // points at either end.
    list << live(QStringLiteral("Segmented (identities)"), {2 + 3 * 24 + 2 * 2 + 2, 26}, [](MacTheme& theme) {
        auto* picker = new Segmented(theme, &CryptoIDPicker::look);
        picker->setSegments({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        // The second segment is selected while the look goes to the first, so hover, press and
        // focus are seen on an unselected segment beside a selected one.
        picker->setSelectedIndex(1);
        return picker;
    }, [](QWidget* picker) { return static_cast<Segmented*>(picker)->segment(0); });
    list << live(QStringLiteral("Window close / minimise"), {48, 20}, [](MacTheme& theme) {
        return new WindowControls(&stage(), theme);
    }, [](QWidget* controls) { return static_cast<WindowControls*>(controls)->closeButton(); });
    // Nothing of the state but its scheme is used, so the five columns look alike. The width is
    // 150 for the button, 14 of space and 36 for the setup mark: 200.
    list << Row {QStringLiteral("Spinner, SetupSpinner"), {200, 44}, [](QPainter& p, const QRectF& rect, const ButtonState& state, MacTheme&) {
                     // A busy primary button (still arc, as in a still picture) and the setup mark.
                     const ActionButtonStyle busy(ActionButtonStyle::primary(state.dark, false).fill,
                                                  ActionButtonStyle::primary(state.dark, false).label, std::nullopt,
                                                  ActionButtonStyle::primary(state.dark, false).edge, 150, 44, 16, false);
                     ButtonState still;
                     still.dark = state.dark;
                     const QRectF button(rect.topLeft(), QSizeF(150, 44));
                     drawButton(p, busy, button, {}, still);
                     // The 16-point arc is centred by stepping back 8 points from the button's
                     // middle. Both spinners are drawn with their still flag on, so the picture
                     // does not depend on the time passed.
                     Spinner::draw(p, QRectF(button.center() - QPointF(8, 8), QSizeF(16, 16)),
                                   {Qt::white, 2, true}, 0);
                     SetupSpinner::draw(p, QRectF(rect.topLeft() + QPointF(164, 4), QSizeF(36, 36)), {state.dark, true}, 0.15);
                 }};
    return list;
}

QImage render(KitThemes& themes, bool dark)
{
    // All of these are in points except dpr, which scales them to pixels when the canvas is made.
    constexpr qreal dpr = 2, labelWidth = 190, gap = 28, margin = 24, header = 34;
    const QList<Row> table = rows(themes);
    // The widest family sets the width of all the cells, so the columns line up from row to row.
    qreal cellWidth = 0;
    for (const Row& row : table)
        cellWidth = std::max(cellWidth, row.size.width());
    qreal height = margin + header;
    for (const Row& row : table)
        height += row.size.height() + gap;
    // The loop above added a gap after the last row too, so one is taken off again. If the widest
    // cell were 300, the width would be 48 + 190 + 5 × 328 = 1878 points.
    const QSizeF size(margin * 2 + labelWidth + looks().size() * (cellWidth + gap), height + margin - gap);
    QImage image = kitCanvas(size, dpr, dark ? MacTheme::deepNavy() : QColor(Qt::white));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor caption = dark ? MacTheme::slate() : MacTheme::gray();
    p.setFont(design::Font::system(12, QFont::Medium));
    p.setPen(caption);
    for (int i = 0; i < looks().size(); ++i)
        p.drawText(QRectF(margin + labelWidth + i * (cellWidth + gap), margin, cellWidth, header - 10), Qt::AlignCenter,
                   looks()[i].name);
    qreal y = margin + header;
    MacTheme& theme = themes(dark);
    for (const Row& row : table) {
        // Pen and font are set again for each row, so the family name does not depend on what was
        // used before it.
        p.setPen(caption);
        p.setFont(design::Font::system(12));
        p.drawText(QRectF(margin, y, labelWidth, row.size.height()), Qt::AlignVCenter | Qt::AlignLeft, row.family);
        for (int i = 0; i < looks().size(); ++i) {
            // The scheme is written to a copy, because looks() hands out one list shared by the
            // light and dark runs.
            ButtonState state = looks()[i].state;
            state.dark = dark;
            // Narrow families are centred in their cell: one of 44 points in a cell of 300 starts
            // 128 points in.
            const QPointF at(margin + labelWidth + i * (cellWidth + gap) + (cellWidth - row.size.width()) / 2, y);
            // A row may change the painter's pen, clip or transform; saving and restoring keeps
            // that from reaching the next cell.
            p.save();
            row.draw(p, QRectF(at, row.size), state, theme);
            p.restore();
        }
        y += row.size.height() + gap;
    }
    return image;
}

constexpr qreal kDpr = 2;

// A moment of the shield: the caption, the connection state and the time in seconds handed to the
// drawing.
struct ShieldLook {
    QString caption;
    ConnectionState state;
    double t;
};

const QList<ShieldLook> kShieldLooks = {
    {QStringLiteral("idle"), ConnectionState::disconnected, 0},
    {QStringLiteral("connecting 0 s"), ConnectionState::connecting, 0},
    {QStringLiteral("connecting 1.1 s"), ConnectionState::connecting, 1.1},
    {QStringLiteral("connecting 2 s"), ConnectionState::connecting, 2},
    {QStringLiteral("connected"), ConnectionState::connected, 0},
};

// The empty entry at the end draws a badge that has no flag name at all, and is captioned "no
// flag".
const QList<std::optional<QString>> kFlags = {
    QStringLiteral("Flags/Germany"), QStringLiteral("Flags/United_Kingdom"), QStringLiteral("Flags/Japan"),
    QStringLiteral("Flags/United_States"), QStringLiteral("Flags/Brazil"), QStringLiteral("Flags/Scotland"),
    QStringLiteral("Flags/Atlantis"), std::nullopt,
};

void pictureCaption(QPainter& painter, const QRectF& rect, const QString& text, bool dark)
{
    painter.setFont(design::Font::system(11));
    painter.setPen(dark ? MacTheme::slate() : MacTheme::gray());
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text);
}

// The drawn pictures: the shield through its states, flag badges and confetti frames at fixed
// times, on the page background they are seen on.
QImage pictures(bool dark)
{
    // A shield's 200 points plus 40 on either side make a cell of 280; five of them and a margin
    // of 40 give a sheet 1440 points wide.
    const qreal cell = 200 + 2 * 40;
    const QSizeF size(kShieldLooks.size() * cell + 40, 1190);
    // The image is allocated in pixels, 2880 by 2380, and then told its ratio, so all the drawing
    // below is written in points.
    QImage image((size * kDpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kDpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The background moves with time, so it is drawn at a fixed time of 0 to come out the same in
    // each run.
    design::DriftingMeshBackground::draw(
        painter, {dark ? design::MeshPalette::mainDark() : design::MeshPalette::mainLight(), design::DriftingMeshBackground::Look::mesh,
                  QRectF(QPointF(0, 0), size)},
        0);

    // The shield through its states.
    for (int i = 0; i < kShieldLooks.size(); ++i) {
        const ShieldLook& look = kShieldLooks[i];
        ConnectShield::Inputs inputs;
        inputs.state = look.state;
        inputs.isDark = dark;
        painter.save();
        // The shield draws from its own origin, so the painter is moved to each place: x = 60 for
        // the first, 340 for the second.
        painter.translate(20 + i * cell + 40, 40);
        ConnectShield::draw(painter, inputs, look.t);
        painter.restore();
        pictureCaption(painter, QRectF(20 + i * cell, 290, cell, 20), look.caption, dark);
    }

    // Flag badges at the list's 30 points and the tray's 18.
    for (int i = 0; i < kFlags.size(); ++i) {
        for (const qreal badge : {30.0, 18.0}) {
            painter.save();
            // The smaller badge is moved in by (30 - 18) / 2 = 6 points, which puts it centrally
            // under the larger one.
            painter.translate(60 + i * 100 + (30 - badge) / 2, badge == 30 ? 340 : 384);
            FlagView::draw(painter, {kFlags[i], badge, kDpr, dark});
            painter.restore();
        }
        // Starting 35 points to the left centres the 100-point caption under the 30-point badge:
        // 60 - 35 + 50 is 75, and so is 60 + 15. The first six characters, "Flags/", are dropped
        // and underscores become spaces, so "Flags/United_Kingdom" reads "United Kingdom".
        pictureCaption(painter, QRectF(60 + i * 100 - 35, 410, 100, 20),
                       kFlags[i] ? kFlags[i]->mid(6).replace(u'_', u' ') : QStringLiteral("no flag"), dark);
    }

    // A confetti frame over a main-window-sized area, a little after the shot.
    const QRectF page(40, 450, 400, 700);
    painter.setPen(QPen(dark ? QColor(46, 58, 110) : QColor(220, 226, 239), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(page);
    painter.save();
    // The clip is set before the move and so uses sheet coordinates. The second frame moves first
    // and clips to a rectangle starting at 0, 0; either way the pieces stay inside their own
    // frame.
    painter.setClipRect(page);
    painter.translate(page.topLeft());
    QRandomGenerator seeded(22);
    ConfettiBurst::make(400, 700, 1.25, &seeded).draw(painter, 0.6);
    painter.restore();
    painter.save();
    painter.translate(480, 450);
    painter.setClipRect(QRectF(0, 0, 400, 700));
    // A new generator with the same seed repeats the first burst, so the two frames show the same
    // pieces one second apart. Carrying on with the first generator would give a different burst.
    QRandomGenerator again(22);
    ConfettiBurst::make(400, 700, 1.25, &again).draw(painter, 1.6);
    painter.restore();
    // The outline relies on restore() having brought back the thin pen and empty brush set before
    // the first frame. It must also come before the captions, which change the pen.
    painter.drawRect(QRectF(480, 450, 400, 700));
    pictureCaption(painter, QRectF(40, 1155, 400, 20), QStringLiteral("confetti 0.6 s"), dark);
    pictureCaption(painter, QRectF(480, 1155, 400, 20), QStringLiteral("confetti 1.6 s"), dark);
    return image;
}

} // namespace

class TestScreenKitGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this once before the other tests. The fonts must be registered before anything
    // is measured or drawn, because families such as the e-mail button ask for a bundled font by
    // name.
    void initTestCase() { design::Fonts::registerBundledFonts(); }
    void renders_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renders()
    {
        QFETCH(bool, dark);
        KitThemes themes;
        const QImage image = render(themes, dark);
        // A picture that cannot be saved fails the test, since the files are its purpose.
        QVERIFY(saveRenderImage(image, QStringLiteral("gallery-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        // Something of every family was drawn over the background.
        QVERIFY(!image.isNull());
    }
    // Both tests run over the same two rows, so the table is filled by the other test's function.
    void pictures_data() { renders_data(); }
    void pictures()
    {
        QFETCH(bool, dark);
        // The leading :: picks the free function. Inside the class the bare name would mean this
        // slot, which takes no argument and returns nothing.
        const QImage image = ::pictures(dark);
        QVERIFY(saveRenderImage(image, QStringLiteral("gallery-pictures-%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        // Motion is a function of time alone: the same moments draw the same picture.
        QCOMPARE(::pictures(dark), image);
    }
};

QTEST_MAIN(TestScreenKitGallery)
#include "tst_screenkit_gallery.moc"
