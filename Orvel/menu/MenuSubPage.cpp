/*
 * Builds the page as a scroll view with a back button floating above it as a sibling, so the
 * button stays put while the cards scroll beneath. Both inset changes and resizes go through
 * place(), which positions everything from the stored insets.
 */
#include "menu/MenuSubPage.h"

#include "menu/MenuScreen.h"
#include "ui/IconButtons.h"
#include "ui/SnapshotScroll.h"

#include <QVBoxLayout>

MenuSubPage::MenuSubPage(MacTheme& theme, std::function<void()> onBack, QWidget* parent) : QWidget(parent)
{
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(m_content);
    outer->setSpacing(0);
    m_column = new QVBoxLayout;
    m_column->setSpacing(kSpacing);
    outer->addLayout(m_column);
    // The stretch takes the spare height, so a short list of cards stays at the top.
    outer->addStretch(1);

    m_scroll = new ui::SnapshotScroll(m_content, this);
    m_scroll->setShowsIndicators(false);
    m_scroll->setAutoFillBackground(false);

    // Stays usable while the page's content is busy.
    m_back = new ui::RoundBackButton(theme, onBack, this);
    m_back->setObjectName(QStringLiteral("menu.page.back"));
    m_back->resize(m_back->sizeHint());
    place();
}

void MenuSubPage::setCornerInsets(const ui::CornerInsets& insets)
{
    m_insets = insets;
    place();
}

void MenuSubPage::place()
{
    const int backTop = int(m_insets.top) + MenuScreen::kCloseSize + kBackGap;
    m_back->move(int(m_insets.side), backTop);
    m_back->raise();
    // The top margin clears the floating button, so the first card starts below it at rest.
    m_content->layout()->setContentsMargins(kSidePadding, backTop + m_back->height() + kContentGap, kSidePadding, kBottomPadding);
    m_scroll->setGeometry(rect());
}

void MenuSubPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}
