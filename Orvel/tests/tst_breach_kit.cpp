// The breach views' building blocks: palette, card, letter tile, chip, tip and its rules, and
// the radar (its values at chosen times, its pixels, and when it animates). Pictures of the
// radar at three moments, light and dark, go to build/Orvel/renders/breach-radar-*.png.
#include <support/KitThemes.h>
#include <support/ScreenRender.h>

#include <breach/BreachCard.h>
#include <breach/BreachChip.h>
#include <breach/BreachLetterTile.h>
#include <breach/BreachPalette.h>
#include <breach/BreachRadar.h>
#include <breach/BreachText.h>
#include <breach/BreachTip.h>

#include <ui/Environment.h>
#include <ui/Text.h>

#include <DesktopSettings.h>

#include "platform/Clock.h"

#include <QAccessible>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

namespace {

// The name and the title differ on purpose of the comparisons: a tip built from "Canvas" alone
// would not equal one built from "Canvas Studio". An empty domain can be passed to reach the case
// in which the two-step tip is left out.
BreachReport::Breach breach(const QStringList& dataClasses, const QString& domain = QStringLiteral("canvas.example"))
{
    BreachReport::Breach b;
    b.name = QStringLiteral("Canvas");
    b.title = QStringLiteral("Canvas Studio");
    b.domain = domain;
    b.dataClasses = dataClasses;
    return b;
}

// The tip lines by short names: password, bank, phone, phishing, twoStep (for one breach), and
// passwords, phishingAll, twoStepAll (for a list).
QString tipLine(const QString& name, const BreachReport::Breach& b)
{
    // These three sentences are built from the breach itself. Password and phishing take its
    // title, while two-step takes its domain, so the breach passed in must be the one under test
    // or the expected text will not match.
    if (name == QLatin1String("password"))
        return BreachText::tipChangePassword(b.title);
    if (name == QLatin1String("phishing"))
        return BreachText::tipPhishing(b.title);
    if (name == QLatin1String("twoStep"))
        return BreachText::tipTwoStep(b.domain);
    // The remaining sentences name no breach and come straight from the text table. Bank and phone
    // are therefore shared by the single-breach and the list tests. The hash is built once, on the
    // first call that gets this far; a short name missing from it yields a null key for the
    // lookup.
    static const QHash<QString, QString> keys {{"bank", "breachTipBank"}, {"phone", "breachTipPhone"},
                                               {"passwords", "breachTipChangePasswords"}, {"phishingAll", "breachTipPhishingAll"},
                                               {"twoStepAll", "breachTipTwoStepAll"}};
    return BreachText::lookup(keys.value(name));
}

// The order of the names becomes the order of the lines, so comparing the result with a tip list
// checks order and repeats as well as content. The default empty breach suits only names that use
// neither title nor domain, as in the list tests.
QStringList tipLines(const QStringList& names, const BreachReport::Breach& b = {})
{
    QStringList lines;
    for (const QString& name : names)
        lines.append(tipLine(name, b));
    return lines;
}

// The side of the radar's square and the width of the arc's line, in logical pixels. The line is
// centred on the square's edge, so half of it, 4.5, sticks out on each side and a full frame
// measures 144 + 9 = 153.
constexpr qreal kSide = 144;
constexpr qreal kLine = 9;

// One radar frame on a transparent canvas with room for the arc's line around the square.
QImage radarFrame(double t, bool dark, bool reduceMotion, qreal dpr = 1)
{
    QImage image = kitCanvas(QSizeF(kSide + kLine, kSide + kLine), dpr);
    QPainter painter(&image);
    // Shifting by half the line width puts the square's centre at 4.5 + 72 = 76.5, which is the
    // centre that radarPixel and greenAroundTopBlip compute for themselves. Change the offset here
    // and both of them sample the wrong spots.
    painter.translate(kLine / 2, kLine / 2);
    BreachRadar::draw(painter, {kSide, kLine, BreachPalette(dark), reduceMotion}, t);
    return image;
}

// The pixel of a frame at a clockwise angle (degrees, 0 right) and a radius from the centre.
QColor radarPixel(const QImage& frame, qreal angle, qreal radius)
{
    const qreal centre = (kSide + kLine) / 2;
    // Image y grows downwards, so a growing angle turns clockwise without any change of sign. At
    // -90 the sine is -1 and the point lies straight above the centre: radius 72 gives (76.5,
    // 4.5).
    const qreal radians = qDegreesToRadians(angle);
    return kitPixel(frame, QPointF(centre + radius * std::cos(radians), centre + radius * std::sin(radians)));
}

bool greenish(const QColor& color)
{
    // The alpha limit rejects clear and nearly clear pixels, whose colour says little. The margin
    // of 40 over red keeps greys and whites out; over blue, green only has to be ahead.
    return color.alpha() > 40 && color.green() > color.red() + 40 && color.green() > color.blue();
}

// How many greenish pixels lie in the square around the top mark.
int greenAroundTopBlip(const QImage& frame)
{
    const BreachRadar::Geometry g = BreachRadar::geometry(kSide, kLine);
    const qreal centre = (kSide + kLine) / 2;
    // The top mark sits at -90 degrees, so its centre is straight up from the middle by the radius
    // on which the marks lie.
    const QPointF blip(centre, centre - g.blipRadius);
    int count = 0;
    // The scan covers 1.2 times the mark's size in steps of one logical pixel, which leaves room
    // for the enlargement to 1.12 that a fully lit mark gets.
    for (qreal y = -g.blipSize * 0.6; y <= g.blipSize * 0.6; y += 1) {
        for (qreal x = -g.blipSize * 0.6; x <= g.blipSize * 0.6; x += 1)
            count += greenish(kitPixel(frame, blip + QPointF(x, y))) ? 1 : 0;
    }
    return count;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a matching _data slot
// runs once for each row, and QFETCH needs the same column name and type that addColumn gave. A
// failed check returns from the slot at once, so the checks after it do not run for that row.
class TestBreachKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paletteTranslucency_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void paletteTranslucency()
    {
        QFETCH(bool, dark);
        const BreachPalette palette(dark);
        // Each fill is paired with its opacity in the dark theme; in the light theme the same
        // fills must be opaque.
        const QList<std::pair<QColor, qreal>> fills {
            {palette.safeFill(), 0.16}, {palette.newFill(), 0.18}, {palette.warnFill(), 0.16}, {palette.alertFill(), 0.16}};
        // The tolerance is half a step of an 8-bit channel, so rounding to such a step still
        // passes. For example, 0.16 × 255 = 40.8 becomes 41, and 41 / 255 = 0.1608 is well within
        // the 0.00196 allowed.
        for (const auto& [color, opacity] : fills)
            QVERIFY(qAbs(color.alphaF() - (dark ? opacity : 1.0)) < 0.5 / 255);
        for (const QColor& color : {palette.line(), palette.safeText(), palette.warnText(), palette.neutralFill(),
                                    palette.tileFill(), palette.alertText(), palette.link(), palette.surface()})
            QCOMPARE(color.alpha(), 255);
        QCOMPARE(BreachPalette::alertAccent(), QColor(223, 84, 97));
        QCOMPARE(palette.link(), dark ? QColor(89, 171, 226) : QColor(60, 141, 188));
        QCOMPARE(palette.title(), dark ? QColor(0xEE, 0xF2, 0xFF) : QColor(0x20, 0x2B, 0x51));
        QCOMPARE(palette.body(), dark ? QColor(0xEE, 0xF2, 0xFF) : QColor(51, 51, 51));
    }

    void tipsForOneBreach_data()
    {
        QTest::addColumn<QStringList>("dataClasses");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("lead");
        // Here the bank tip comes first in the list, yet the lead tip is phishing. The lead is the
        // password tip when a password class is present and phishing otherwise, so it cannot be
        // taken as simply the first line.
        QTest::newRow("bank account numbers") << QStringList {"Email addresses", "Bank account numbers"} << "canvas.example"
                                              << QStringList {"bank", "phishing", "twoStep"} << "phishing";
        QTest::newRow("password hints contain password") << QStringList {"Password hints"} << "canvas.example"
                                                         << QStringList {"password", "phishing", "twoStep"} << "password";
        QTest::newRow("capitals") << QStringList {"PASSWORDS"} << "canvas.example"
                                  << QStringList {"password", "phishing", "twoStep"} << "password";
        QTest::newRow("no domain, no two-step") << QStringList {"Passwords"} << ""
                                                << QStringList {"password", "phishing"} << "password";
        QTest::newRow("credit cards and phones") << QStringList {"Credit cards", "Phone numbers"} << "canvas.example"
                                                 << QStringList {"bank", "phone", "phishing", "twoStep"} << "phishing";
        // Matching looks for a part of the class name, not a whole word, so this row fixes
        // "Bankruptcy" as a hit for the bank tip.
        QTest::newRow("bankruptcy records contain bank") << QStringList {"Bankruptcy records"} << ""
                                                         << QStringList {"bank", "phishing"} << "phishing";
        // Both "Passwords" and "Password hints" match the password tip, which must still appear
        // once. The order of the tips is fixed and does not follow the order of the data classes.
        QTest::newRow("all of them, each once") << QStringList {"Passwords", "Credit cards", "Phone numbers", "Password hints"}
                                                << "canvas.example"
                                                << QStringList {"password", "bank", "phone", "phishing", "twoStep"} << "password";
        QTest::newRow("nothing matches") << QStringList {} << "canvas.example" << QStringList {"phishing", "twoStep"}
                                         << "phishing";
    }

    void tipsForOneBreach()
    {
        QFETCH(QStringList, dataClasses);
        QFETCH(QString, domain);
        QFETCH(QStringList, lines);
        QFETCH(QString, lead);
        const BreachReport::Breach b = breach(dataClasses, domain);
        QCOMPARE(BreachTip::tips(b), tipLines(lines, b));
        QCOMPARE(BreachTip::leadTip(b), tipLine(lead, b));
        // The lines are real sentences of the table, with the breach's names in them.
        QVERIFY(BreachTip::tips(b).last().contains(domain.isEmpty() ? b.title : domain));
    }

    void tipsForAll_data()
    {
        QTest::addColumn<QList<QStringList>>("breaches");
        QTest::addColumn<QStringList>("lines");
        // The two general tips are given even for an empty list.
        QTest::newRow("no breaches") << QList<QStringList> {} << QStringList {"phishingAll", "twoStepAll"};
        QTest::newRow("password and phone in different breaches")
            << QList<QStringList> {{"Email addresses"}, {"Passwords"}, {"Phone numbers"}}
            << QStringList {"passwords", "phone", "phishingAll", "twoStepAll"};
        // Credit cards come before passwords in the input, but the password line still comes first
        // in the result.
        QTest::newRow("everything") << QList<QStringList> {{"Credit cards", "Passwords"}, {"Mobile phone"}}
                                    << QStringList {"passwords", "bank", "phone", "phishingAll", "twoStepAll"};
    }

    void tipsForAll()
    {
        QFETCH(QList<QStringList>, breaches);
        QFETCH(QStringList, lines);
        QList<BreachReport::Breach> list;
        for (const QStringList& classes : breaches)
            list.append(breach(classes, QString())); // domains play no part
        // The breaches have no domain and the two-step line is expected all the same, unlike for a
        // single breach, where an empty domain removes it.
        QCOMPARE(BreachTip::tipsForAll(list), tipLines(lines));
    }

    void cardMargins()
    {
        // The first argument decides the vertical margins, 4 and 4 without it or 14 and 18 with
        // it; the second decides whether the sides get 18 or 0.
        QCOMPARE(BreachCard::margins(false, true), QMargins(18, 4, 18, 4));
        QCOMPARE(BreachCard::margins(true, true), QMargins(18, 14, 18, 18));
        QCOMPARE(BreachCard::margins(true, false), QMargins(0, 14, 0, 18));
        // The content sits inside those margins, under the title.
        BreachCard card(BreachPalette(false), QStringLiteral("What was exposed"), true, new QWidget);
        card.content()->setFixedHeight(30);
        // heightForWidth returns -1 when a layout's height does not depend on its width, and then
        // the size hint gives the height. Using the exact height matters, because spare space
        // would spoil the bottom margin measured below.
        card.resize(300, card.heightForWidth(300) > 0 ? card.heightForWidth(300) : card.sizeHint().height());
        // The card is never shown, so its layout has to be run by hand before any geometry is
        // read.
        card.layout()->activate();
        QCOMPARE(card.titleLabel()->geometry().topLeft(), QPoint(18, 14));
        QCOMPARE(card.content()->geometry().left(), 18);
        // QRect::bottom() is top + height - 1, hence the + 1 to reach the first row below the
        // title. The bottom margin two lines down is corrected by 1 for the same reason.
        QCOMPARE(card.content()->geometry().top(), card.titleLabel()->geometry().bottom() + 1 + BreachCard::kSpacing);
        QCOMPARE(card.height() - card.content()->geometry().bottom() - 1, 18);
    }

    void chipPaddingAndCount_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("horizontal");
        QTest::addColumn<qreal>("vertical");
        QTest::newRow("13") << 13.0 << 10.0 << 4.0;
        // The step to the larger padding lies above 13 and no higher than 13.5, so fractional
        // sizes must not be cut to whole numbers first: 13.5 would become 13 and get 10 and 4.
        QTest::newRow("13.5") << 13.5 << 11.0 << 5.0;
        QTest::newRow("14") << 14.0 << 11.0 << 5.0;
    }

    void chipPaddingAndCount()
    {
        QFETCH(qreal, size);
        QFETCH(qreal, horizontal);
        QFETCH(qreal, vertical);
        const BreachPalette palette(false);
        const BreachChip::Look look = BreachChip::chipLook(false, palette, size);
        QCOMPARE(look.horizontalPadding, horizontal);
        QCOMPARE(look.verticalPadding, vertical);
        BreachChip plain(QStringLiteral("Passwords"), false, palette, size);
        // The last argument is the count. Zero is a real count and differs from leaving the
        // argument out, so the chip cannot use 0 to mean "no count".
        BreachChip counted(QStringLiteral("Passwords"), false, palette, size, 0);
        // A count of 0 is shown, after a blank, in bold; without one the text stands alone.
        QCOMPARE(counted.accessibleName(), QStringLiteral("Passwords 0"));
        QCOMPARE(plain.accessibleName(), QStringLiteral("Passwords"));
        QVERIFY(counted.sizeHint().width() > plain.sizeHint().width());
        const QFontMetricsF metrics(look.font);
        // The width is the text's advance plus padding on both sides, rounded up so that the text
        // is never cut by a fraction of a pixel. At size 13 that is the advance plus 20.
        QCOMPARE(plain.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(QStringLiteral("Passwords")) + 2 * horizontal)));
        QCOMPARE(plain.sizeHint().height(), int(std::ceil(metrics.height() + 2 * vertical)));
        // Sensitive chips take the alert colours.
        const BreachChip::Look sensitive = BreachChip::chipLook(true, palette, size);
        QCOMPARE(sensitive.text, palette.alertText());
        QCOMPARE(sensitive.fill, palette.alertFill());
        QCOMPARE(look.fill, palette.neutralFill());
    }

    void letterTile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << "canvas" << "C";
        QTest::newRow("accented lower-case") << QString::fromUtf8("éclair") << QString::fromUtf8("É");
        // The letter is the first character as a reader sees it, not the first QChar. Here "e" and
        // the combining accent are two code units that must be upper-cased and kept together; the
        // emoji below is five units joined into one picture.
        QTest::newRow("combining accent stays with its letter") << QString::fromUtf8("e\u0301tude") << QString::fromUtf8("E\u0301");
        QTest::newRow("emoji cluster") << QString::fromUtf8("\U0001F469\u200D\U0001F4BBdev") << QString::fromUtf8("\U0001F469\u200D\U0001F4BB");
        QTest::newRow("empty") << "" << "";
    }

    void letterTile()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(BreachLetterTile::letter(name), letter);
        BreachLetterTile tile(name, 40, BreachPalette(false));
        QCOMPARE(tile.size(), QSize(40, 40));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tile);
        // The tile is hidden from assistive tools and carries no name. The pointer is tested
        // first, so a missing interface fails the check instead of crashing.
        QVERIFY(accessible && accessible->state().invisible && accessible->text(QAccessible::Name).isEmpty());
        // The tile is filled even without a letter.
        QImage image = kitCanvas(QSizeF(40, 40));
        QPainter painter(&image);
        BreachLetterTile::draw(painter, QRectF(0, 0, 40, 40), name, BreachPalette(false));
        // Painting must end before the pixel is read. The point is at half height, four pixels in
        // from the left edge, and so away from the corners.
        painter.end();
        QVERIFY(kitNear(kitPixel(image, {4, 20}), BreachPalette(false).tileFill()));
    }

    void longTipWrapsAndPushesContentDown()
    {
        QWidget host;
        const QString text = QStringLiteral("Change your Canvas Studio password and every password you reused from it, "
                                            "then check the other accounts that share it.");
        auto* tip = new BreachTip(text, BreachPalette(false));
        auto* below = new QWidget;
        below->setFixedHeight(10);
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(tip);
        column->addWidget(below);
        // The stretch takes up what is left of the 400 pixels, so the tip keeps the height its
        // text needs and the widget below shows where it really ends.
        column->addStretch(1);
        host.resize(220, 400);
        host.show();
        // The label's width is final only once the host is shown and laid out, and the fit below
        // is computed for that width.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const ui::FitLabel::Fit fit = ui::FitLabel::fit(text, tip->label()->textStyle(), tip->label()->width());
        QVERIFY(fit.lines.size() >= 3);
        QVERIFY(!fit.elided);
        // Joining the lines must give back the whole text, which shows that wrapping lost and
        // repeated no word.
        QCOMPARE(fit.lines.join(QLatin1Char(' ')).simplified(), text);
        QVERIFY(below->y() >= tip->geometry().bottom());
        QVERIFY(tip->label()->height() >= int(fit.height()));
    }

    void radarValues_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<qreal>("sweep");
        QTest::addColumn<QList<qreal>>("highlights"); // per mark, at -90, -30, 30, 90, 150, 210
        // A mark's highlight falls from 1 to 0 over the 252 degrees after the sweep passes it. The
        // lag is the sweep minus the mark, wrapped into one turn. With the sweep at -90, the mark
        // at 30 lags by 240, so its highlight is 1 - 240 / 252, about 0.048.
        const qreal h = 1.0 / 252;                    // highlight lost per degree
        QTest::newRow("start of a turn: up") << 0.0 << -90.0
                                             << QList<qreal> {1, 1 - 300 * h, 1 - 240 * h, 1 - 180 * h, 1 - 120 * h, 1 - 60 * h};
        QTest::newRow("a quarter: right") << 0.6 << 0.0
                                          << QList<qreal> {1 - 90 * h, 1 - 30 * h, 1 - 330 * h, 1 - 270 * h, 1 - 210 * h, 1 - 150 * h};
        QTest::newRow("a thousand turns later") << 2.4 * 1000 + 0.6 << 0.0
                                                << QList<qreal> {1 - 90 * h, 1 - 30 * h, 0, 0, 1 - 210 * h, 1 - 150 * h};
        // A turn takes 2.4 seconds, so 1.68 seconds is 252 degrees past the top: -90 + 252 = 162.
        // The top mark has just reached 0, while the mark at 210 lags by 312 and is already dark.
        QTest::newRow("0.7 of a turn after the top") << 1.68 << 162.0
                                                     << QList<qreal> {0, 1 - 192 * h, 1 - 132 * h, 1 - 72 * h, 1 - 12 * h, 0};
    }

    void radarValues()
    {
        QFETCH(double, t);
        QFETCH(qreal, sweep);
        QFETCH(QList<qreal>, highlights);
        QVERIFY(qAbs(BreachRadar::sweepAngle(t, false) - sweep) < 1e-6);
        for (int i = 0; i < 6; ++i) {
            const qreal got = BreachRadar::highlight(BreachRadar::sweepAngle(t, false), BreachRadar::kBlipAngles[i], false);
            // Rows may hold negative values such as 1 - 300 / 252, about -0.19; the clamp turns
            // them into the 0 that the radar has to return.
            QVERIFY2(qAbs(got - std::max<qreal>(0, highlights.at(i))) < 1e-6, qPrintable(QStringLiteral("mark %1: %2").arg(i).arg(got)));
            // Reduced motion: nothing lights up, the sweep points up.
            QCOMPARE(BreachRadar::highlight(BreachRadar::sweepAngle(t, true), BreachRadar::kBlipAngles[i], true), 0.0);
        }
        QCOMPARE(BreachRadar::sweepAngle(t, true), -90.0);
    }

    void radarScaleAndGeometry()
    {
        QCOMPARE(BreachRadar::blipScale(1), 1.12);
        QCOMPARE(BreachRadar::blipScale(1 - 90.0 / 252), 1.0); // below the 0.75 threshold
        // The scale grows evenly from 1 at a highlight of 0.75 to 1.12 at 1. For 1 - 30 / 252 =
        // 0.881 that gives 1 + 0.12 × 0.131 / 0.25 = 1.0629.
        QVERIFY(qAbs(BreachRadar::blipScale(1 - 30.0 / 252) - 1.0629) < 1e-3);
        QCOMPARE(BreachRadar::blipScale(0), 1.0);
        const BreachRadar::Geometry g = BreachRadar::geometry(120, 3);
        QCOMPARE(g.diameter, 110.0);
        // The inner sizes follow the diameter of 110: 0.35, 0.2, 0.27 and 0.12 of it give 38.5,
        // 22, 29.7 and 13.2.
        QVERIFY(qFuzzyCompare(g.blipRadius, 38.5));
        QVERIFY(qFuzzyCompare(g.blipSize, 22.0));
        QVERIFY(qFuzzyCompare(g.centreFrame, 29.7));
        QVERIFY(qFuzzyCompare(g.envelopeSize, 13.2));
        QCOMPARE(g.arcDiameter, 120.0);
        // Time is counted in seconds from the start of 2001 in UTC, with the milliseconds kept as
        // a fraction; whole seconds would make the sweep jump.
        QCOMPARE(BreachRadar::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
        QCOMPARE(BreachRadar::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 2, 400), Qt::UTC)), 2.4);
    }

    // The clockwise gradient lands the right way round in the conical one.
    void angularGradientRunsClockwise()
    {
        const QConicalGradient full = BreachRadar::angularGradient({0, 0}, 0, 360, {{0.72, Qt::transparent}, {1.0, Qt::green}});
        QCOMPARE(full.angle(), 0.0);
        // QConicalGradient runs counter-clockwise, so each position p becomes 1 - p and the order
        // of the stops turns round: 1.0 becomes 0.0 and 0.72 becomes 0.28.
        QCOMPARE(full.stops(), (QGradientStops {{0.0, Qt::green}, {0.28, Qt::transparent}}));
        // A part of a turn: the ends meet halfway round the gap, opposite the span's middle.
        const QConicalGradient part = BreachRadar::angularGradient({0, 0}, 0, 100.8, {{0, Qt::transparent}, {1, Qt::green}});
        // The gap runs from 100.8 to 360 and its middle is at 230.4 clockwise, or 129.6
        // counter-clockwise, where the gradient starts. From there the green end is 129.6 degrees
        // away, 0.36 of a turn, and the clear end 230.4, or 0.64.
        QVERIFY(qAbs(part.angle() - (360 - 230.4)) < 1e-9);
        QVERIFY(qAbs(part.stops().at(0).first - 129.6 / 360) < 1e-9);
        QVERIFY(qAbs(part.stops().at(1).first - 230.4 / 360) < 1e-9);
    }

    void radarFramePixels()
    {
        // At t = 0.6 the line points right: the glow trails above it (counter-clockwise), nothing
        // below it; the arc is bright just behind the line and clear at its far end.
        const QImage frame = radarFrame(0.6, false, false);
        // This radius lies between the marks and the rim. A fully enlarged mark reaches 0.35 + 0.1
        // × 1.12 = 0.462 of the diameter and the disc ends at 0.5, so a mark's glow is not taken
        // for the wedge.
        const qreal inside = 0.47 * BreachRadar::geometry(kSide, kLine).diameter;
        QVERIFY2(greenish(radarPixel(frame, -12, inside)), qPrintable(radarPixel(frame, -12, inside).name(QColor::HexArgb)));
        QCOMPARE(radarPixel(frame, 12, inside).alpha(), 0);
        QVERIFY(radarPixel(frame, -5, kSide / 2).alpha() > 200);
        QVERIFY(radarPixel(frame, -95, kSide / 2).alpha() < 60);
        QCOMPARE(radarPixel(frame, 40, kSide / 2).alpha(), 0);
        QVERIFY(greenish(radarPixel(frame, 0, inside))); // the line itself

        // Reduced motion: no wedge, no arc, no line.
        const QImage still = radarFrame(0.6, false, true);
        QCOMPARE(radarPixel(still, -12, inside).alpha(), 0);
        QCOMPARE(radarPixel(still, -5, kSide / 2).alpha(), 0);
        QCOMPARE(radarPixel(still, 0, inside).alpha(), 0);

        // The top mark glows while the sweep is on it and not three quarters of a turn later.
        QVERIFY(greenAroundTopBlip(radarFrame(0, true, false)) > 20);
        // At 1.8 seconds the sweep is at 180 and the top mark lags by 270 degrees, more than the
        // 252 over which it fades. The next check uses t = 0, where the sweep is up in either
        // mode, so only reduced motion keeps the mark dark.
        QCOMPARE(greenAroundTopBlip(radarFrame(1.8, true, false)), 0);
        QCOMPARE(greenAroundTopBlip(radarFrame(0, true, true)), 0);
        // The envelope's disc is the surface colour in the middle of every frame.
        QVERIFY(kitNear(radarPixel(radarFrame(0.6, true, false), 45, 0.1 * kSide), BreachPalette(true).surface(), 8));
    }

    void radarAnimatesOnlyWhileShownAndMotionIsWelcome()
    {
        design::DesktopSettings::shared().setReduceMotionOverride(false);
        QWidget window;
        auto* radar = new BreachRadar(kSide, kLine, BreachPalette(false), &window);
        QCOMPARE(radar->size(), QSize(153, 153));
        QCOMPARE(radar->radarRect(), QRectF(4.5, 4.5, 144, 144));
        QVERIFY(!radar->isAnimating());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(radar->isAnimating());
        radar->hide();
        // Stopping is checked at once and must happen within the call itself, while starting is
        // polled and may take a few turns of the event loop. The same holds for each switch below.
        QVERIFY(!radar->isAnimating());
        radar->show();
        QTRY_VERIFY(radar->isAnimating());
        design::DesktopSettings::shared().setReduceMotionOverride(true);
        QVERIFY(!radar->isAnimating());
        design::DesktopSettings::shared().setReduceMotionOverride(false);
        QTRY_VERIFY(radar->isAnimating());
        // The flag is set on the window, not on the radar, so the radar has to pick it up from its
        // parent.
        ui::Environment::setSnapshotting(&window, true);
        QVERIFY(!radar->isAnimating());
        ui::Environment::setSnapshotting(&window, false);
        QTRY_VERIFY(radar->isAnimating());
        // Low power stops the frames too, and the picture stands still as under reduced motion.
        radar->setLowPower(true);
        QVERIFY(!radar->isAnimating());
        {
            platform::ScopedFakeClock clock; // one moment for every picture
            const QImage still = radar->grab().toImage();
            // With the clock held, the pictures can differ only through the switches. The order
            // matters: low power must be off before reduced motion goes on, or the last comparison
            // would not show that reduced motion alone gives the still picture.
            radar->setLowPower(false);
            QVERIFY(radar->grab().toImage() != still);
            design::DesktopSettings::shared().setReduceMotionOverride(true);
            QCOMPARE(radar->grab().toImage(), still);
            design::DesktopSettings::shared().setReduceMotionOverride(false);
        }
        QTRY_VERIFY(radar->isAnimating());
        // The settings object is shared by the whole process, so the override is taken away before
        // the test ends.
        design::DesktopSettings::shared().setReduceMotionOverride(std::nullopt);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(radar);
        QVERIFY(accessible && accessible->state().invisible);
    }

    void radarRenders()
    {
        const QList<double> moments {0.25, 1.0, 1.9};
        for (const bool dark : {false, true}) {
            // Each cell is 144 + 9 + 24 = 177 wide, which leaves 12 around a frame. The four
            // frames start at 12, 189, 366 and 543.
            const qreal cell = kSide + kLine + 24;
            QImage strip = kitCanvas(QSizeF(cell * 4, cell), 2, BreachPalette(dark).surface());
            QPainter painter(&strip);
            for (int i = 0; i < 4; ++i) {
                // Three moments of a turn, then the still picture of reduced motion.
                painter.drawImage(QPointF(i * cell + 12, 12), radarFrame(moments.value(i, 0.0), dark, i == 3, 2));
            }
            painter.end();
            QVERIFY(saveRenderImage(strip, dark ? QStringLiteral("breach-radar-dark") : QStringLiteral("breach-radar-light")));
        }
    }
};

// This supplies main() with an application object, which widgets need. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBreachKit)
#include "tst_breach_kit.moc"
