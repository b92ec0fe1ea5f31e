#include "MacAccountSheet.h"

#include "LoginBackground.h"
#include "SheetParts.h"
#include "ui/Environment.h"
#include "ui/IconButtons.h"
#include "ui/Keys.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

MacAccountSheet::MacAccountSheet(MacTheme& theme, std::function<void()> back, std::function<void()> close,
                                 QWidget* parent)
    : QWidget(parent), m_theme(theme), m_background(new LoginBackground(theme, this)), m_column(new QWidget(this))
{
    m_parts = new QVBoxLayout(m_column);
    m_parts->setContentsMargins(0, 0, 0, 0);
    m_parts->setSpacing(kSpacing);
    m_parts->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_column->setFixedWidth(kColumnWidth);
    // The column sits in a row of its own: its wrapped texts are measured at the column's width.
    // Aligned straight in the outer column, they would be measured at the sheet's width, fewer
    // lines than they take, and the buttons below squeezed to make up for it.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_column);
    row->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    m_close = new ui::RoundCloseButton(theme, QStringLiteral("restore_close"), close, this);
    ui::bindKey(this, QKeySequence(Qt::Key_Escape), [close] {
        if (close)
            close();
    });
    ui::bindKey(this, QKeySequence(QStringLiteral("Ctrl+[")), [this] {
        if (m_backAction)
            m_backAction();
    });
    setBack(std::move(back));
}

void MacAccountSheet::addPart(QWidget* part)
{
    // Parts of a fixed width (set, or a control of fixed size such as a button) are centred; text
    // and composed content take the column's width.
    const bool fixedWidth = part->minimumWidth() == part->maximumWidth() || part->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed;
    m_parts->addWidget(part, 0, fixedWidth ? Qt::AlignHCenter : Qt::Alignment());
    // The focus may rest on the sheet itself: assistive technology reads it by its title.
    if (accessibleName().isEmpty()) {
        auto* title = qobject_cast<SheetTitle*>(part);
        if (!title)
            title = part->findChild<SheetTitle*>();
        if (title)
            setAccessibleName(title->accessibleName());
    }
}

void MacAccountSheet::addSpacing(int points)
{
    m_parts->addSpacing(points);
}

void MacAccountSheet::clearParts()
{
    setAccessibleName({});
    // Later: a part's own handler may be what asked for the next step.
    while (QLayoutItem* item = m_parts->takeAt(0)) {
        if (QWidget* part = item->widget()) {
            part->hide();
            part->deleteLater();
        }
        delete item;
    }
}

void MacAccountSheet::setBack(std::function<void()> back)
{
    m_backAction = std::move(back);
    if (!m_backAction) {
        if (m_back) {
            m_back->hide();
            m_back->deleteLater(); // it may be the button being pressed
            m_back = nullptr;
        }
        return;
    }
    if (m_back)
        return;
    auto* button = new ui::RoundBackButton(m_theme, [this] {
        if (m_backAction)
            m_backAction();
    }, this);
    // The sheet's own Ctrl+[ stands for the button's window-wide one.
    button->setShortcut(QKeySequence());
    m_back = button;
    placeButtons();
    m_back->show();
}

void MacAccountSheet::resizeEvent(QResizeEvent*)
{
    m_background->setGeometry(rect());
    m_background->lower();
    placeButtons();
}

bool MacAccountSheet::event(QEvent* event)
{
    // The window's insets reach the sheet when it is placed in the window or they change.
    if (event->type() == QEvent::ParentChange || event->type() == ui::Environment::changedEvent())
        placeButtons();
    return QWidget::event(event);
}

void MacAccountSheet::placeButtons()
{
    // The window's measured insets, so the buttons stay where the page's own were.
    const ui::CornerInsets corner = ui::Environment::cornerInsets(this);
    const int side = qRound(corner.side), top = qRound(corner.top);
    m_close->setGeometry(QRect(QPoint(width() - side - m_close->sizeHint().width(), top), m_close->sizeHint()));
    m_close->raise();
    if (m_back) {
        m_back->setGeometry(QRect(QPoint(side, top), m_back->sizeHint()));
        m_back->raise();
    }
}
