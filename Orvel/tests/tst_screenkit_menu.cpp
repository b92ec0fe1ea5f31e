// The menu kit: cards, rows, icons, dividers, row buttons, the segmented control and the
// crypto identity picker over the application model.
#include <support/AppModelFixture.h>
#include <support/KitThemes.h>

#include <menu/CryptoIDPicker.h>
#include <ui/BrandSwitch.h>
#include <ui/Environment.h>
#include <ui/MenuCard.h>
#include <ui/MenuRow.h>
#include <ui/MenuRowButton.h>
#include <ui/Segmented.h>
#include <ui/Symbols.h>

#include "settings/StorageKeys.h"
#include "settings/KeyChainController.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace ui;
using namespace appmodeltest;

namespace {

// A view that fills itself with one colour.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor color, int height = 60) : m_color(color)
    {
        setMinimumHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

QImage grab(QWidget& widget)
{
    QImage image = kitCanvas(widget.size());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TestScreenKitMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardPadsTitlesAndClipsContent();
    void rowsSizeAndFade();
    void iconFallsBack_data();
    void iconFallsBack();
    void rowButtonsHighlight();
    void dividerStartsAtItsInset();
    void cryptoPickerFollowsTheModel();
    void cryptoPickerLooks_data();
    void cryptoPickerLooks();

private:
    KitThemes m_themes;
};

void TestScreenKitMenu::cardPadsTitlesAndClipsContent()
{
    for (const bool titled : {false, true}) {
        MenuCard card(m_themes.light, titled ? QStringLiteral("Settings") : QString(), 6);
        auto* content = new Swatch(Qt::red);
        card.addContent(content);
        card.resize(300, card.sizeHint().height());
        card.layout()->activate();
        if (titled) {
            QCOMPARE(card.titleLabel()->geometry().top(), 6);
            QCOMPARE(card.titleLabel()->contentsMargins(), QMargins(16, 12, 16, 2));
            QCOMPARE(card.titleLabel()->textFormat(), Qt::PlainText);
            QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(card.titleLabel());
            QCOMPARE(heading->role(), QAccessible::Heading);
            QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("Settings"));
        } else {
            QVERIFY(!card.titleLabel());
            QCOMPARE(content->geometry().top(), 6);
        }
    }
    // Content filling the card stays inside its corners, under its border.
    MenuCard card(m_themes.dark, QString(), 0);
    card.addContent(new Swatch(Qt::red, 80));
    card.resize(200, 80);
    const QImage image = grab(card);
    QCOMPARE(kitPixel(image, {1, 1}).alpha(), 0);
    QVERIFY(kitNear(kitPixel(image, {100, 0.5}), MacTheme::indigo(), 8));
    QCOMPARE(kitPixel(image, {100, 40}), QColor(Qt::red));
}

void TestScreenKitMenu::rowsSizeAndFade()
{
    // Rows in a column, as a card stacks them.
    QWidget column;
    auto* stack = new QVBoxLayout(&column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* plain = new MenuRow(m_themes.light, QStringLiteral("globe"), {}, QStringLiteral("Language"), {}, std::nullopt, nullptr);
    stack->addWidget(plain);
    stack->addStretch();
    column.resize(320, 400);
    stack->activate();
    QCOMPARE(plain->height(), 52);
    QVERIFY(!plain->subtitleLabel());
    QCOMPARE(plain->titleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(plain->titleLabel()->palette().color(QPalette::WindowText), MacTheme::ink());

    auto* toggle = new BrandSwitch(m_themes.dark, QStringLiteral("Kill switch"));
    MenuRow row(m_themes.dark, QStringLiteral("lock.shield"), {}, QStringLiteral("Kill switch"),
                QStringLiteral("Blocks traffic while the tunnel is down, so nothing leaves unprotected, even for a moment"),
                std::nullopt, toggle);
    QCOMPARE(row.trailing(), toggle);
    QCOMPARE(row.subtitleLabel()->palette().color(QPalette::WindowText), MacTheme::slate());
    QVERIFY(row.heightForWidth(260) > 52); // a long subtitle wraps and the row grows
    row.resize(260, row.heightForWidth(260));
    row.layout()->activate();
    QVERIFY(row.titleLabel()->geometry().bottom() < row.subtitleLabel()->geometry().top());
    QCOMPARE(toggle->geometry().right(), 260 - 16 - 1);

    // A row inside a row button keeps its colours (not the button's text colour).
    MenuRowButton button(m_themes.dark, new MenuRow(m_themes.dark, QStringLiteral("tv"), {}, QStringLiteral("Your TVs"), {},
                                                    std::nullopt, nullptr));
    button.resize(260, 52);
    button.layout()->activate();
    const QImage picture = grab(button);
    const QRect title = button.row()->titleLabel()->geometry();
    int brightest = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            brightest = std::max(brightest, kitPixel(picture, QPointF(x, y)).lightness());
    QVERIFY2(brightest > 200, qPrintable(QString::number(brightest)));

    row.setEnabled(false);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row.graphicsEffect());
    QVERIFY(fade);
    QCOMPARE(fade->opacity(), 0.5);
    QVERIFY(!toggle->isEnabled());
    row.setEnabled(true);
    QVERIFY(!row.graphicsEffect());
}

void TestScreenKitMenu::iconFallsBack_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("present, fallback unused") << "globe" << "network" << "globe";
    QTest::newRow("missing, fallback drawn") << "no.such.symbol" << "network" << "network";
    QTest::newRow("missing, no fallback: drawn untested") << "no.such.symbol" << "" << "no.such.symbol";
}

void TestScreenKitMenu::iconFallsBack()
{
    if (!Symbols::shared().has(QStringLiteral("globe")))
        QSKIP("the symbol icons have not been fetched (scripts/fetch-assets)");
    QFETCH(QString, symbol);
    QFETCH(QString, fallback);
    QFETCH(QString, drawn);
    QCOMPARE(MenuIcon::chosenSymbol(symbol, fallback), drawn);
}

void TestScreenKitMenu::rowButtonsHighlight()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int pressed = 0;
    auto* tvs = new MenuRowButton(m_themes.light,
                                  new MenuRow(m_themes.light, QStringLiteral("tv"), {}, QStringLiteral("Your TVs"), {},
                                              std::nullopt, nullptr),
                                  QStringLiteral("tvs"));
    auto* plan = new MenuRowButton(m_themes.light, new MenuRow(m_themes.light, QStringLiteral("creditcard"), {},
                                                               QStringLiteral("Plan"), {}, std::nullopt, nullptr));
    connect(tvs, &QAbstractButton::clicked, this, [&] { ++pressed; });
    layout->addWidget(tvs);
    layout->addWidget(plan);
    window.resize(320, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tvs);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Your TVs"));

    // The whole row takes the click, the space between title and trailing end included.
    QTest::mouseClick(tvs, Qt::LeftButton, {}, QPoint(tvs->width() - 30, tvs->height() / 2));
    QCOMPARE(pressed, 1);
    QTest::mouseMove(tvs, QPoint(200, 10));
    QCOMPARE(tvs->state().hover, 1.0); // at once: not animated
    QTest::mouseMove(plan, QPoint(200, 10));
    QCOMPARE(tvs->state().hover, 0.0);

    // A still picture may name a row to show hovered.
    Environment::setHoveredRowForShot(&window, QStringLiteral("tvs"));
    QCOMPARE(tvs->state().hover, 1.0);
    tvs->setEnabled(false);
    QCOMPARE(tvs->state().hover, 0.0);
    Environment::setHoveredRowForShot(&window, QString());

    // The shade: the label colour at 0.05 highlighted, 0.08 pressed, nothing while disabled.
    struct Case {
        qreal hover, press;
        bool enabled;
        qreal alpha;
    };
    for (const Case& c : {Case {1, 0, true, 0.05}, Case {1, 1, true, 0.08}, Case {0, 0, true, 0}, Case {1, 1, false, 0}}) {
        QImage image = kitCanvas({40, 20});
        QPainter painter(&image);
        ButtonState state;
        state.hover = c.hover;
        state.press = c.press;
        state.enabled = c.enabled;
        MenuRowButtonStyle::drawHighlight(painter, QRectF(0, 0, 40, 20), state);
        painter.end();
        QVERIFY(std::abs(kitPixel(image, {20, 10}).alphaF() - 0.85 * c.alpha) < 0.01);
    }
}

void TestScreenKitMenu::dividerStartsAtItsInset()
{
    MenuDivider divider(m_themes.light, MenuDivider::kRowInset);
    divider.resize(200, divider.sizeHint().height());
    QCOMPARE(divider.height(), 1);
    const QImage image = grab(divider);
    QCOMPARE(kitPixel(image, {57, 0}).alpha(), 0);
    QCOMPARE(kitPixel(image, {58, 0}), MacTheme::haze());
    QCOMPARE(kitPixel(image, {199, 0}), MacTheme::haze());
}

void TestScreenKitMenu::cryptoPickerFollowsTheModel()
{
    Fixture f;
    QVERIFY(KeyChainController::saveCryptoIds(identities(3)));
    platform::UserDefaults::standard().set(StorageKeys::selectedCryptoId, 1);
    AppModel& model = f.make();
    CryptoIDPicker picker(model, m_themes.light);
    QCOMPARE(picker.count(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(picker.segment(i));
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QString::number(i + 1));
        QCOMPARE(iface->state().selected, i == 1);
        QVERIFY(iface->state().focusable);
    }
    QCOMPARE(picker.sizeHint(), QSize(2 + 3 * 24 + 2 * 2 + 2, 2 + 22 + 2));

    picker.segment(0)->click();
    QCOMPARE(model.selectedCryptoIndex(), 0);
    QVERIFY(picker.segment(0)->isSelected());
    QVERIFY(!picker.segment(1)->isSelected());
    QCOMPARE(platform::UserDefaults::standard().integer(StorageKeys::selectedCryptoId), std::optional<qint64>(0));
    // Choosing the chosen one stores it again.
    platform::UserDefaults::standard().remove(QString(StorageKeys::selectedCryptoId));
    picker.segment(0)->click();
    QCOMPARE(platform::UserDefaults::standard().integer(StorageKeys::selectedCryptoId), std::optional<qint64>(0));
    // Assistive technology presses a segment through its action.
    QAccessible::queryAccessibleInterface(picker.segment(2))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(model.selectedCryptoIndex(), 2);

    // The picker follows the model's list: one identity, then none (the padding alone).
    QVERIFY(KeyChainController::saveCryptoIds(identities(1)));
    model.reloadCryptoIDs();
    QCOMPARE(picker.count(), 1);
    QVERIFY(picker.segment(0)->isSelected());
    QVERIFY(KeyChainController::saveCryptoIds({}));
    model.reloadCryptoIDs();
    QCOMPARE(picker.count(), 0);
    QCOMPARE(picker.sizeHint().expandedTo(picker.minimumSize()), QSize(4, 4));
}

void TestScreenKitMenu::cryptoPickerLooks_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("number");
    QTest::newRow("light") << false << MacTheme::cloud() << MacTheme::ink();
    QTest::newRow("dark") << true << QColor::fromRgbF(1, 1, 1, 0.08f) << MacTheme::frost();
}

void TestScreenKitMenu::cryptoPickerLooks()
{
    QFETCH(bool, dark);
    QFETCH(QColor, background);
    QFETCH(QColor, number);
    const SegmentedLook look = CryptoIDPicker::look(dark);
    QVERIFY(kitNear(look.background, background, 1));
    QCOMPARE(look.text, number);
    // The selected segment is the same in both schemes.
    QCOMPARE(look.selectedFill, MacTheme::blue());
    QCOMPARE(look.selectedText, MacTheme::snow());
    QCOMPARE(look.selectedFont.weight(), QFont::DemiBold);
    QCOMPARE(look.segment, QSizeF(24, 22));
}

QTEST_MAIN(TestScreenKitMenu)
#include "tst_screenkit_menu.moc"
