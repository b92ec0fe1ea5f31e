// The root view's What's New: when the built-in announcement shows and where its actions lead.
#include "main/RootView.h"

#include "app/AppModel.h"
#include "breach/BreachScannerStore.h"
#include "menu/MenuScreen.h"
#include "menu/MenuTab.h"
#include "messages/WhatsNewScreen.h"
#include "ui/LinkOpener.h"

#include "platform/UserDefaults.h"


void RootView::showWhatsNewIfDue()
{
    // A celebration, a connection attempt or an open page only postpones the announcement: this
    // return comes before the seen flag is written, so a later call can still show it.
    if (m_whatsNew || m_celebration || !m_model.isLoggedIn() || m_model.state() == ConnectionState::connecting || anyPageOpen())
        return;
    if (!WhatsNewAnnouncement::shouldShowBuiltIn())
        return;
    // Seen as soon as it shows: quitting with it on screen does not bring it back.
    platform::UserDefaults::standard().set(WhatsNewAnnouncement::seenKey, true);
    // Filled before rebuild(), because placeWhatsNew() wants the layer only while this holds a
    // value and builds the screen from it.
    m_whatsNew = WhatsNewAnnouncement::builtIn();
    rebuild();
}

void RootView::handleAnnouncementClose(const std::optional<WhatsNewAnnouncement::Action>& action)
{
    // Cleared first, so the single rebuild() at the end takes the layer away and opens the chosen
    // page together. With no action both branches below are skipped and only the removal is left.
    m_whatsNew.reset();
    using Screen = WhatsNewAnnouncement::Screen;
    if (const Screen* screen = action ? std::get_if<Screen>(&*action) : nullptr) {
        switch (*screen) {
        case Screen::breachAddEmail:
            if (m_options.breaches)
                m_options.breaches->setWantsAddSheet(true);
            // The sheet is shown within the breach tab, so this case runs on to store the tab and
            // raise the menu flag.
            [[fallthrough]];
        case Screen::breachScanner:
            platform::UserDefaults::standard().set(MenuScreen::storedTabKey, menuTab::rawValue(MenuTab::breach));
            // A page the app did not supply leaves its flag false, so rebuild() is not asked for a
            // page that cannot be made.
            m_menu = bool(m_pages.menu);
            break;
        case Screen::servers: m_servers = bool(m_pages.serverList); break;
        case Screen::settings:
        case Screen::account: m_menu = bool(m_pages.menu); break;
        case Screen::myServer: break;
        }
    } else if (const auto* feed = action ? std::get_if<InAppMessage::Action>(&*action) : nullptr) {
        // Only an https link, and only because the user pressed the button.
        if (feed->type == InAppMessage::Action::Kind::openURL && feed->url
            && feed->url->scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) {
            if (m_openURL)
                m_openURL(*feed->url);
            else
                ui::LinkOpener::open(*feed->url);
        }
    }
    rebuild();
}

void RootView::placeWhatsNew(bool signedIn)
{
    place(m_whatsNewPage, signedIn && m_whatsNew, [this] {
        return new WhatsNewScreen(m_model, m_theme, *m_whatsNew, [this] { fireConfetti(); },
                                  [this](const std::optional<WhatsNewAnnouncement::Action>& action) {
                                      handleAnnouncementClose(action);
                                  });
    }, kPageFadeMs);
}
