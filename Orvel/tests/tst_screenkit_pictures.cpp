// The screen kit's drawn pictures in light and dark, on the page background they are seen on:
// the connection shield through its states, flag badges (known flags and the globe that stands
// in for the rest) and a confetti frame at a fixed time. Written as PNG files under the build
// tree (build/Orvel/renders/pictures-light.png, pictures-dark.png).
#include <ui/ConfettiBurst.h>
#include <ui/ConnectShield.h>
#include <ui/FlagView.h>

#include <DriftingMeshBackground.h>
#include <Fonts.h>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace ui;

namespace {

constexpr qreal kDpr = 2;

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

const QList<std::optional<QString>> kFlags = {
    QStringLiteral("Flags/Germany"), QStringLiteral("Flags/United_Kingdom"), QStringLiteral("Flags/Japan"),
    QStringLiteral("Flags/United_States"), QStringLiteral("Flags/Brazil"), QStringLiteral("Flags/Scotland"),
    QStringLiteral("Flags/Atlantis"), std::nullopt,
};

void caption(QPainter& painter, const QRectF& rect, const QString& text, bool dark)
{
    painter.setFont(design::Font::system(11));
    painter.setPen(dark ? QColor(169, 179, 211) : QColor(95, 95, 95));
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, text);
}

QImage render(bool dark)
{
    const qreal cell = 200 + 2 * 40;
    const QSizeF size(kShieldLooks.size() * cell + 40, 1190);
    QImage image((size * kDpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kDpr);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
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
        painter.translate(20 + i * cell + 40, 40);
        ConnectShield::draw(painter, inputs, look.t);
        painter.restore();
        caption(painter, QRectF(20 + i * cell, 290, cell, 20), look.caption, dark);
    }

    // Flag badges at the list's 30 points and the tray's 18.
    for (int i = 0; i < kFlags.size(); ++i) {
        for (const qreal badge : {30.0, 18.0}) {
            painter.save();
            painter.translate(40 + i * 70 + (30 - badge) / 2, badge == 30 ? 340 : 384);
            FlagView::draw(painter, {kFlags[i], badge, kDpr, dark});
            painter.restore();
        }
        caption(painter, QRectF(40 + i * 70 - 20, 410, 70, 20),
                kFlags[i] ? kFlags[i]->mid(6) : QStringLiteral("none"), dark);
    }

    // A confetti frame over a main-window-sized area, a little after the shot.
    const QRectF page(40, 450, 400, 700);
    painter.setPen(QPen(dark ? QColor(46, 58, 110) : QColor(220, 226, 239), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(page);
    painter.save();
    painter.setClipRect(page);
    painter.translate(page.topLeft());
    QRandomGenerator seeded(22);
    ConfettiBurst::make(400, 700, 1.25, &seeded).draw(painter, 0.6);
    painter.restore();
    painter.save();
    painter.translate(480, 450);
    painter.setClipRect(QRectF(0, 0, 400, 700));
    QRandomGenerator again(22);
    ConfettiBurst::make(400, 700, 1.25, &again).draw(painter, 1.6);
    painter.restore();
    painter.drawRect(QRectF(480, 450, 400, 700));
    caption(painter, QRectF(40, 1155, 400, 20), QStringLiteral("confetti 0.6 s"), dark);
    caption(painter, QRectF(480, 1155, 400, 20), QStringLiteral("confetti 1.6 s"), dark);
    return image;
}

} // namespace

class TestScreenKitPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { design::Fonts::registerBundledFonts(); }
    void rendersBothSchemes();
};

void TestScreenKitPictures::rendersBothSchemes()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/renders");
    QVERIFY(QDir().mkpath(folder));
    for (const bool dark : {false, true}) {
        const QImage image = render(dark);
        QVERIFY(image.save(folder + (dark ? QStringLiteral("/pictures-dark.png") : QStringLiteral("/pictures-light.png"))));
        // The same frame again is the same picture.
        QCOMPARE(render(dark), image);
    }
}

QTEST_MAIN(TestScreenKitPictures)
#include "tst_screenkit_pictures.moc"
