// The root view's celebrations: when the feed is fetched, when a celebration shows and what
// closing it records.
#include "main/RootView.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "messages/InAppCelebrationView.h"
#include "messages/InAppMessages.h"

#include <QGuiApplication>
#include <QPointer>

#include <memory>

namespace {

// Fetches the feed, then shows a celebration that is due, unless the view went away or a newer
// sign-in state started a run of its own meanwhile.
QCoro::Task<> refreshThenShow(QPointer<RootView> view, InAppMessages* store, quint64 run, const quint64* current,
                              std::function<void()> show)
{
    co_await store->refresh();
    if (view && *current == run)
        show();
}

} // namespace

void RootView::watchMessages()
{
    InAppMessages* store = m_options.messages;
    if (!store)
        return;
    connect(store, &InAppMessages::messagesChanged, this, &RootView::showCelebrationIfDue);
    // Back in front: the feed is fetched again; a changed list shows through messagesChanged.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this, store](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_model.isLoggedIn())
            store->refresh();
    });
    startMessageRefresh();
}

void RootView::startMessageRefresh()
{
    const quint64 run = ++m_messageRun;
    if (!m_options.messages || !m_model.isLoggedIn())
        return;
    refreshThenShow(this, m_options.messages, run, &m_messageRun, [this] {
        // The feed's celebration comes first; What's New waits for it.
        showCelebrationIfDue();
        showWhatsNewIfDue();
    });
}

void RootView::showCelebrationIfDue()
{
    InAppMessages* store = m_options.messages;
    if (!store || !m_model.isLoggedIn() || m_celebration)
        return;
    std::optional<InAppMessage> due = store->celebration();
    if (!due)
        return;
    store->markShown(*due);
    m_celebration = std::move(due);
    m_celebrationFor = store->loadedFor();
    rebuild();
}

void RootView::closeCelebration(bool early)
{
    if (!m_celebration)
        return;
    if (m_options.messages)
        m_options.messages->closeShown(*m_celebration, early, m_celebrationFor);
    m_celebration.reset();
    m_celebrationFor.reset();
    rebuild();
    // One that arrived meanwhile waited for this one, and What's New for both.
    showCelebrationIfDue();
    showWhatsNewIfDue();
}

void RootView::dropCelebration()
{
    if (auto* overlay = qobject_cast<InAppCelebrationView*>(m_celebrationPage))
        overlay->cancel();
    m_celebration.reset();
    m_celebrationFor.reset();
}

QWidget* RootView::makeCelebration()
{
    // Only the overlay on screen may close the celebration; one fading out has no say.
    auto self = std::make_shared<QPointer<QWidget>>();
    auto* overlay = new InAppCelebrationView(*m_celebration, m_theme.isDark(), [this, self](bool early) {
        if (*self && *self == m_celebrationPage)
            closeCelebration(early);
    }, nullptr, {nullptr, m_options.reduceMotion});
    *self = overlay;
    connect(&m_theme, &MacTheme::schemeChanged, overlay, [this, overlay] { overlay->setDark(m_theme.isDark()); });
    return overlay;
}
