// Stacks, frames, the z-stack layout and click-through containers.
#include <ui/ClickThrough.h>
#include <ui/Stacks.h>
#include <ui/ZStackLayout.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ui;

namespace {

QWidget* box(int width, int height, QWidget* parent = nullptr)
{
    auto* widget = new QWidget(parent);
    widget->setFixedSize(width, height);
    return widget;
}

// Lays out a root of the given size holding the layout.
std::unique_ptr<QWidget> host(QLayout* layout, QSize size)
{
    auto root = std::make_unique<QWidget>();
    root->setLayout(layout);
    root->resize(size);
    layout->activate();
    layout->setGeometry(QRect(QPoint(0, 0), size));
    return root;
}

} // namespace

class TestUiLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void vstackPlacesItemsInOrder_data();
    void vstackPlacesItemsInOrder();
    void spacersTakeTheFreeSpace();
    void hstackAndExpand();
    void zstackPlacement();
    void zstackStackingOrder();
    void clickThroughContainer();
};

void TestUiLayout::vstackPlacesItemsInOrder_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("expectedX");
    QTest::newRow("leading") << int(Qt::AlignLeft) << 0;
    QTest::newRow("centre") << int(Qt::AlignHCenter) << 40;
    QTest::newRow("trailing") << int(Qt::AlignRight) << 80;
}

void TestUiLayout::vstackPlacesItemsInOrder()
{
    QFETCH(int, alignment);
    QFETCH(int, expectedX);
    QWidget* a = box(20, 10);
    QWidget* b = box(20, 30);
    QWidget* c = box(100, 5);
    auto root = host(vstack({a, b, StackItem::gap(7), c}, 10, Qt::Alignment(alignment)), QSize(100, 200));
    // 10 + 10 + 30 + 10 + 7 + 5 = 72 points of content, centred in 200.
    QCOMPARE(a->geometry(), QRect(expectedX, 64, 20, 10));
    QCOMPARE(b->geometry(), QRect(expectedX, 84, 20, 30));
    // The gap adds to the spacing.
    QCOMPARE(c->y(), 84 + 30 + 10 + 7);
}

void TestUiLayout::spacersTakeTheFreeSpace()
{
    QWidget* top = box(10, 10);
    QWidget* bottom = box(10, 10);
    auto root = host(vstack({top, StackItem::spacer(), bottom}, 0), QSize(50, 300));
    QCOMPARE(top->y(), 0);
    QCOMPARE(bottom->y(), 290);

    // Two spacers share the room equally.
    QWidget* middle = box(10, 10);
    auto shared = host(vstack({StackItem::spacer(), middle, StackItem::spacer()}, 0), QSize(50, 210));
    QCOMPARE(middle->y(), 100);

    // A spacer keeps its minimum length: the stack cannot get shorter than that.
    QVBoxLayout* tight = vstack({box(10, 10), StackItem::spacer(30), box(10, 10)}, 0);
    auto tightRoot = host(tight, QSize(50, 100));
    QCOMPARE(tight->minimumSize().height(), 50);

    // An expanding item takes the room; the stack's own padding does not.
    auto* grows = new QWidget;
    expand(grows);
    QWidget* fixed = box(10, 10);
    auto growing = host(vstack({fixed, grows}, 0), QSize(50, 100));
    QCOMPARE(fixed->y(), 0);
    QCOMPARE(grows->geometry(), QRect(0, 10, 50, 90));
}

void TestUiLayout::hstackAndExpand()
{
    QWidget* icon = box(16, 16);
    auto* title = new QWidget;
    title->setMinimumHeight(16);
    expand(title, Qt::Horizontal);
    QWidget* chevron = box(8, 16);
    auto root = host(hstack({icon, title, chevron}, 12), QSize(200, 16));
    QCOMPARE(icon->x(), 0);
    QCOMPARE(title->x(), 28);
    QCOMPARE(title->width(), 200 - 16 - 8 - 24);
    QCOMPARE(chevron->x(), 192);

    auto* framed = new QWidget;
    frame(framed, 44, std::nullopt);
    QCOMPARE(framed->minimumWidth(), 44);
    QCOMPARE(framed->maximumWidth(), 44);
    QCOMPARE(framed->maximumHeight(), QWIDGETSIZE_MAX);
    delete framed;
}

void TestUiLayout::zstackPlacement()
{
    auto* layout = new ZStackLayout;
    auto* background = new QWidget;
    QWidget* badge = box(20, 10);
    auto* banner = new QWidget;
    banner->setMinimumHeight(24);
    banner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(background);
    layout->addWidget(badge, Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(banner, Qt::AlignTop);
    auto root = host(layout, QSize(300, 200));
    QCOMPARE(background->geometry(), QRect(0, 0, 300, 200));
    QCOMPARE(badge->geometry(), QRect(280, 190, 20, 10));
    QCOMPARE(banner->geometry(), QRect(0, 0, 300, 24));
    QCOMPARE(layout->sizeHint(), QSize(20, 24));
}

void TestUiLayout::zstackStackingOrder()
{
    auto root = std::make_unique<QWidget>();
    auto* layout = new ZStackLayout(root.get());
    auto* back = new QWidget;
    auto* front = new QWidget;
    layout->addWidget(back);
    layout->addWidget(front, Qt::AlignCenter);
    front->setMinimumSize(40, 40);
    root->resize(100, 100);
    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QCOMPARE(root->childAt(50, 50), front);
    QCOMPARE(root->childAt(5, 5), back);
}

void TestUiLayout::clickThroughContainer()
{
    QWidget window;
    window.resize(200, 200);
    auto* below = new QPushButton(QStringLiteral("below"), &window);
    below->setGeometry(0, 0, 200, 200);
    auto* overlay = new QWidget(&window);
    overlay->setGeometry(0, 0, 200, 200);
    auto* control = new QPushButton(QStringLiteral("on top"), overlay);
    control->setGeometry(10, 10, 50, 30);
    ClickThrough::install(overlay);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.childAt(100, 100), below);
    QCOMPARE(window.childAt(20, 20), control);
    // A real press, delivered through the window, reaches the button below.
    QSignalSpy clicked(below, &QPushButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 150));
    QCOMPARE(clicked.count(), 1);
    QSignalSpy controlClicked(control, &QPushButton::clicked);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(controlClicked.count(), 1);

    // The pass-through area follows the children.
    control->move(120, 120);
    QCOMPARE(window.childAt(20, 20), below);
    QCOMPARE(window.childAt(130, 130), control);
    control->hide();
    QCOMPARE(window.childAt(130, 130), below);
    auto* late = new QWidget(overlay);
    late->setGeometry(0, 150, 200, 50);
    late->show();
    QCOMPARE(window.childAt(100, 170), late);
    QCOMPARE(window.childAt(100, 100), below);
}

QTEST_MAIN(TestUiLayout)
#include "tst_ui_layout.moc"
