/*
 * Keeps the pages of the main window as a stack of layers and shows those that the sign-in state
 * and a set of page flags call for. Model signals, posted notifications and the pages' own
 * callbacks change a flag and then call rebuild, which compares each slot with what is wanted and
 * has place create or remove the page. Afterwards restack puts the layers in order and updateCover
 * disables or hides the main page beneath the others. Flags must be set before rebuild runs, since
 * a call made while one is under way is dropped. Confetti and the preparing sheet run beside this,
 * with their own lifetimes.
 */
#include "main/RootView.h"

#include "MacTheme.h"
#include "app/AppModel.h"
#include "extension/ExtensionApprovalView.h"
#include "main/MainScreen.h"
#include "main/TestIPScreen.h"
#include "resources/L10n.h"
#include "main/WindowRouting.h"
#include "ui/AlertPresenter.h"
#include "ui/ConfettiBurst.h"
#include "ui/PageFade.h"
#include "ui/LoginConfettiOverlay.h"
#include "ui/ModalSheet.h"
#include "ui/Tween.h"
#include "ui/ZStackLayout.h"
#include "ultra/PersonalVPNSheets.h"

#include <DesktopSettings.h>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"


#include <utility>

namespace {

// The fallback presenter is created on first use and lives until the program ends, so a view may
// keep a plain pointer to it. Root views given no presenter of their own share this one.
ui::AlertPresenter& appAlerts()
{
    static ui::DialogAlertPresenter presenter;
    return presenter;
}

} // namespace

RootView::RootView(AppModel& model, MacTheme& theme, Pages pages, Options options, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(theme)
    , m_pages(std::move(pages))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("root"));
    // Filled in before the first rebuild, because the main page is handed the presenter by
    // reference and the settings alert uses the pointer unchecked.
    if (!m_options.alerts)
        m_options.alerts = &appAlerts();
    auto* layout = new ui::ZStackLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The approval panel is made the first time it is to be shown; from then on it follows the
    // activator itself.
    if (SystemExtensionActivator* activator = m_options.activator) {
        auto makeWhenShown = [this](const SystemExtensionActivator::State& state) {
            if (!m_approval && ExtensionApprovalView::showsPanel(state))
                m_approval = new ExtensionApprovalView(m_model, m_theme, *m_options.activator, this);
        };
        // The signal reports later changes alone, so the state the activator is already in has to
        // be checked once by hand.
        makeWhenShown(activator->state());
        connect(activator, &SystemExtensionActivator::stateChanged, this, makeWhenShown);
    }

    connect(&model, &AppModel::isLoggedInChanged, this, &RootView::loggedInChanged);
    connect(&model, &AppModel::pendingExplanationChanged, this, &RootView::updatePreparingSheet);
    connect(&model, &AppModel::stateChanged, this, &RootView::showWhatsNewIfDue);

    auto& center = platform::NotificationCenter::defaultCenter();
    // A request for the server list or the IP test that comes while signed out is dropped. The
    // menu and quantum-safe requests below go through pending flags instead.
    center.addObserver(WindowRouting::openServers, this, [this](const platform::Notification&) {
        if (m_model.isLoggedIn())
            openServers();
    });
    center.addObserver(WindowRouting::openTestIP, this, [this](const platform::Notification&) {
        if (m_model.isLoggedIn())
            openTestIP();
    });
    center.addObserver(WindowRouting::openMenu, this, [this](const platform::Notification&) { showPendingMenu(); });
    center.addObserver(WindowRouting::openQuantumSafe, this,
                       [this](const platform::Notification&) { showPendingQuantumSafe(); });
    center.addObserver(
        platform::UserDefaults::writeFailedNotification, this,
        [this](const platform::Notification&) {
            // The flag is set by the first failure, so a run of failed writes brings up one alert
            // for the life of this view, not one for each write.
            if (std::exchange(m_toldSettingsNotSaved, true))
                return;
            m_options.alerts->present(window(), ui::Alert {L10n(QStringLiteral("settingsNotSaved_title")),
                                                           L10n(QStringLiteral("settingsNotSaved_body")), {}});
        },
        nullptr, platform::NotificationCenter::Delivery::Queued);

    watchMessages();
    rebuild();
    updatePreparingSheet();
    showWhatsNewIfDue();
}

RootView::~RootView()
{
    m_rebuilding = true; // pages going away now must not rebuild anything
    // The overlay reports its end as it goes: while this view is still whole.
    delete std::exchange(m_confetti, nullptr);
    if (m_preparingSheet)
        m_preparingSheet->deleteLater();
}

// The list runs from bottom to top, and restack raises the layers in this order, so the last one
// ends in front. A new layer needs a place here as well as a case in layer(), or it is never
// raised.
QList<RootView::Layer> RootView::stack() const
{
    QList<Layer> layers;
    for (Layer which : {Layer::main, Layer::servers, Layer::testIP, Layer::menu, Layer::celebration, Layer::whatsNew, Layer::quantumSafe,
                        Layer::login, Layer::stories, Layer::approval, Layer::confetti}) {
        if (layer(which))
            layers << which;
    }
    return layers;
}

QWidget* RootView::layer(Layer which) const
{
    switch (which) {
    case Layer::main: return m_main;
    case Layer::servers: return m_serverList;
    case Layer::testIP: return m_testIPPage;
    case Layer::menu: return m_menuPage;
    case Layer::celebration: return m_celebrationPage;
    case Layer::whatsNew: return m_whatsNewPage;
    case Layer::quantumSafe: return m_quantumSafePage;
    case Layer::login: return m_loginPage;
    case Layer::stories: return m_storiesPage;
    case Layer::approval: return m_approval;
    case Layer::confetti: return m_confetti;
    }
    return nullptr;
}

// The cast holds because rebuild fills this slot with a MainScreen and nothing else; it gives null
// while signed out.
MainScreen* RootView::mainScreen() const
{
    return static_cast<MainScreen*>(m_main);
}

// The insets are kept even when no IP test page is open, since rebuild passes the stored value to
// the next one it makes.
void RootView::setCornerInsets(const ui::CornerInsets& insets)
{
    if (insets == m_cornerInsets)
        return;
    m_cornerInsets = insets;
    if (auto* page = static_cast<TestIPScreen*>(m_testIPPage))
        page->setCornerInsets(insets);
}

// The sign-in page calls this from its own callback. That is sound because place removes a page
// with deleteLater, so the page outlives the call. The closing rebuild costs little if the sign-in
// signal has already caused one: slots that match are left alone.
void RootView::signedIn()
{
    m_login = false;
    m_model.setIsLoggedIn(true);
    m_model.reloadCryptoIDs();
    m_model.rebuildRows();
    platform::UserDefaults::standard().set(globeFavoritesTourPendingKey, true);
    fireConfetti();
    showPendingQuantumSafe();
    rebuild();
}

void RootView::fireConfetti()
{
    if (reduceMotion())
        return;
    ui::LoginConfettiShot shot = ui::LoginConfettiShot::make(ui::ConfettiBurst::make(kWidth, kHeight, kConfettiScale),
                                                             platform::Clock::shared().now());
    // The fall time is in seconds and the clock arithmetic in milliseconds: 2.5 gives 2500, and a
    // fraction of a millisecond is cut off.
    const QDateTime until = shot.start.addMSecs(qint64(shot.burst.fallTime() * 1000));
    const QUuid id = shot.id;
    // The id ties the handler to its own shot. When a second burst takes over the overlay, a late
    // end of the first finds another id there and leaves the overlay alone.
    auto onFinish = [this, id] {
        if (m_rebuilding || !m_confetti || m_confetti->shot().id != id)
            return;
        m_confetti->hide();
        m_confetti->deleteLater();
        m_confetti = nullptr;
    };
    if (m_confetti) {
        m_confetti->setShot(std::move(shot), onFinish);
    } else {
        m_confetti = new ui::LoginConfettiOverlay(std::move(shot), onFinish, this);
        static_cast<ui::ZStackLayout*>(layout())->addWidget(m_confetti);
        m_confetti->show();
    }
    ui::LoginConfettiOverlay::runningUntil = until;
    restack();
}

// Requests made before this view existed or was on screen wait in the pending flags, so they are
// looked at again on each show.
void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showPendingMenu();
    showPendingQuantumSafe();
}

void RootView::loggedInChanged(bool loggedIn)
{
    if (loggedIn) {
        showPendingQuantumSafe();
    } else {
        // All page flags go at sign-out; otherwise the next sign-in would reopen whatever page was
        // left open.
        m_login = m_servers = m_testIP = m_menu = m_quantumSafe = false;
        m_whatsNew.reset();
        dropCelebration();
    }
    rebuild();
    startMessageRefresh();
    // Without a message feed nothing comes first.
    if (loggedIn && !m_options.messages)
        showWhatsNewIfDue();
}

void RootView::showPendingMenu()
{
    // The flag is cleared before the checks, so a menu request made while signed out is used up
    // and does not open the menu after a later sign-in.
    if (!std::exchange(WindowRouting::pendingMenu, false))
        return;
    if (!m_model.isLoggedIn() || !m_pages.menu)
        return;
    m_servers = m_testIP = false;
    m_menu = true;
    rebuild();
}

void RootView::showPendingQuantumSafe()
{
    // Unlike the menu request, this one stays pending until someone is signed in and the page can
    // be made, which is why signing in calls here again.
    if (!WindowRouting::pendingQuantumSafe || !m_model.isLoggedIn() || !m_pages.quantumSafe)
        return;
    WindowRouting::pendingQuantumSafe = false;
    m_quantumSafeSource = analytics::AnalyticsQuantumSafeSource::eventLink;
    m_quantumSafe = true;
    rebuild();
}

void RootView::openServers()
{
    if (!m_pages.serverList)
        return;
    m_testIP = m_menu = false;
    m_servers = true;
    rebuild();
}

void RootView::openTestIP()
{
    m_servers = m_menu = false;
    m_testIP = true;
    rebuild();
}

// The flag is one of this view's own members, passed by reference so that one function can serve
// the closing callbacks of several pages.
void RootView::setPage(bool& flag, bool on)
{
    flag = on;
    rebuild();
}

void RootView::closeQuantumSafe()
{
    m_quantumSafe = false;
    rebuild();
    showWhatsNewIfDue();
}

void RootView::rebuild()
{
    // Creating a page can set off signals that lead back here, and a nested run would work on
    // half-filled slots. Such a call is not made up for afterwards.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    const bool in = m_model.isLoggedIn();
    // Signed out without stories, the sign-in page stands in for them.
    const bool login = !in && (m_login || !m_pages.stories) && m_pages.login;
    // With both pages supplied, a signed-out user gets the stories while m_login is false and the
    // sign-in page once it is true. With no sign-in page supplied, the stories show whatever
    // m_login says.
    const bool stories = !in && !login && m_pages.stories;

    place(m_main, in, [this] {
        return new MainScreen(m_model, m_theme, *m_options.alerts, {[this] { openServers(); }, [this] { openTestIP(); },
                              [this] {
                                  if (m_pages.menu)
                                      setPage(m_menu, true);
                              }},
                              m_options.breaches);
    }, 0);
    place(m_serverList, in && m_servers && m_pages.serverList,
          [this] { return m_pages.serverList([this] { setPage(m_servers, false); }); }, 0);
    place(m_testIPPage, in && m_testIP, [this] {
        auto* page = new TestIPScreen(m_model, m_theme, [this] { setPage(m_testIP, false); });
        page->setCornerInsets(m_cornerInsets);
        return page;
    }, kTestIPFadeMs);
    place(m_menuPage, in && m_menu && m_pages.menu,
          [this] { return m_pages.menu([this] { setPage(m_menu, false); }); }, 0);
    place(m_celebrationPage, in && m_celebration, [this] { return makeCelebration(); }, kPageFadeMs);
    placeWhatsNew(in);
    // The first callback starts a burst each time, replacing a running one; the second starts one
    // just when no confetti is on screen.
    place(m_quantumSafePage, in && m_quantumSafe && m_pages.quantumSafe, [this] {
        return m_pages.quantumSafe(
            m_quantumSafeSource, [this] { fireConfetti(); },
            [this] {
                if (!m_confetti)
                    fireConfetti();
            },
            [this] { closeQuantumSafe(); });
    }, kPageFadeMs);
    place(m_loginPage, login, [this] {
        // Without stories there is nothing to go back to.
        Action onBack;
        if (m_pages.stories)
            onBack = [this] { setPage(m_login, false); };
        return m_pages.login([this] { signedIn(); }, onBack);
    }, 0);
    place(m_storiesPage, stories, [this] { return m_pages.stories([this] { setPage(m_login, true); }); },
          0);
    m_rebuilding = false;
    restack();
    updateCover();
}

// Does nothing when the slot already agrees with what is wanted, so an open page is kept with its
// state and make is not called again. Values that make reads, such as the quantum-safe source,
// therefore reach a page only when it is created.
void RootView::place(QWidget*& slot, bool wanted, const std::function<QWidget*()>& make, int fadeMs)
{
    if (wanted == (slot != nullptr))
        return;
    auto* layout = static_cast<ui::ZStackLayout*>(this->layout());
    if (wanted) {
        slot = make();
        slot->setParent(this);
        layout->addWidget(slot);
        slot->show();
        if (fadeMs > 0 && isVisible()) {
            QWidget* page = slot;
            fade(page, 1.0, fadeMs, [this] { updateCover(); });
        }
        return;
    }
    // The slot is emptied before the fade, so the page no longer counts as a layer. If it is
    // wanted again meanwhile, a new page is made while the old one fades.
    QWidget* leaving = std::exchange(slot, nullptr);
    layout->removeWidget(leaving);
    // A page fading out is still on screen and must not take clicks or keys.
    leaving->setEnabled(false);
    auto gone = [leaving] {
        leaving->hide();
        leaving->deleteLater();
    };
    if (fadeMs <= 0 || !isVisible()) {
        gone();
        return;
    }
    // Fades out over what is now beneath it, then goes; a restack meanwhile keeps it on top.
    m_fadingOut.append(leaving);
    leaving->raise();
    fade(leaving, 0.0, fadeMs, gone);
}

void RootView::fade(QWidget* page, qreal to, int durationMs, std::function<void()> done)
{
    auto* effect = qobject_cast<ui::PageFade*>(page->graphicsEffect());
    if (!effect) {
        // A page without an effect starts from the opposite end: 0 when fading in, 1 when fading
        // out.
        effect = new ui::PageFade(to > 0 ? 0.0 : 1.0);
        page->setGraphicsEffect(effect);
    }
    // One fade per page: a new one takes over from wherever the running one is. A page faded in
    // has dropped its effect; fading out it has a new one, which the steps reach as well.
    auto* tween = page->findChild<ui::Tween*>(QStringLiteral("root.fade"), Qt::FindDirectChildrenOnly);
    if (!tween) {
        tween = new ui::Tween(effect->opacity(), page);
        tween->setObjectName(QStringLiteral("root.fade"));
        connect(tween, &ui::Tween::valueChanged, page, [page](const QVariant& v) {
            if (auto* shown = qobject_cast<ui::PageFade*>(page->graphicsEffect()))
                shown->setOpacity(v.toDouble());
        });
    }
    // Drops the end handler of the fade being replaced. Without this, a page closed halfway
    // through its fade in would also run that fade's handler when the fade out ends.
    disconnect(tween, &ui::Tween::finished, nullptr, nullptr);
    connect(tween, &ui::Tween::finished, page, [page, to, done = std::move(done)] {
        // The effect must go before done() runs: updateCover takes a page that still has one as
        // see-through and would leave the main page visible beneath it.
        if (to >= 1.0)
            page->setGraphicsEffect(nullptr); // drawn plainly once in
        done();
    });
    tween->animateTo(to, durationMs, ui::Curve::easeOut());
}

void RootView::restack()
{
    for (Layer which : stack())
        layer(which)->raise();
    // Pages deleted since the last restack have turned null here and must go before the loop,
    // which uses the pointers unchecked.
    m_fadingOut.removeAll(nullptr);
    for (const QPointer<QWidget>& leaving : std::as_const(m_fadingOut)) {
        if (leaving->isVisible())
            leaving->raise();
    }
    // The overlays stay above a page on its way out.
    for (Layer which : stack()) {
        if (which == Layer::approval || which == Layer::confetti)
            layer(which)->raise();
    }
}

void RootView::updateCover()
{
    if (!m_main)
        return;
    const bool covered = anyPageOpen() || m_whatsNewPage;
    m_main->setEnabled(!covered);
    // Hidden once a page is fully drawn over it; shown again at once when uncovered, so it is
    // there beneath a page fading out.
    bool opaqueCover = false;
    // A page with a graphics effect is still fading and does not count as a full cover. The
    // celebration page is not in the list, so it never causes the main page to be hidden.
    for (QWidget* page : {m_serverList, m_testIPPage, m_menuPage, m_whatsNewPage, m_quantumSafePage})
        opaqueCover = opaqueCover || (page && !page->graphicsEffect());
    m_main->setVisible(!opaqueCover);
}

void RootView::updatePreparingSheet()
{
    const bool wanted = m_model.pendingExplanation().has_value();
    if (wanted == bool(m_preparingSheet))
        return;
    if (!wanted) {
        // The model has already withdrawn the explanation, so closing the sheet must not run what
        // is connected to its end.
        QObject::disconnect(m_preparingSheet, &QDialog::finished, nullptr, nullptr);
        m_preparingSheet->close();
        m_preparingSheet.clear();
        return;
    }
    auto* sheet = new PersonalVPNPreparingSheet(m_theme, m_theme.isDark(), [this] { m_model.setPendingExplanation(std::nullopt); });
    m_preparingSheet = ui::ModalSheet::present(window(), sheet, sheet->accessibleName(), [this] {
        // Cleared before the model is told: the change signal leads back into
        // updatePreparingSheet, which then finds no sheet and nothing wanted, and returns.
        m_preparingSheet.clear();
        m_model.setPendingExplanation(std::nullopt);
    });
}

// Asked afresh for each burst, so a changed setting counts from the next one; a function given in
// the options takes the place of the desktop's setting.
bool RootView::reduceMotion() const
{
    return m_options.reduceMotion ? m_options.reduceMotion() : design::DesktopSettings::shared().reduceMotion();
}
