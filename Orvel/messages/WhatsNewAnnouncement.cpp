/*
 * Fills the built-in announcement with localized texts, decides whether it is due, and maps
 * screens to words and back. The decision is split in two: one overload gathers the inputs from
 * the process and the defaults, the other applies the rule to them alone, so it can be run on
 * made-up inputs. Both directions of the mapping, and the hash, rest on the same table.
 */
#include "messages/WhatsNewAnnouncement.h"

#include "resources/L10n.h"

#include "api/MainBundle.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QHash>

#include <array>
#include <utility>

namespace {

QString text(const QString& key)
{
    return L10n(key, l10n::menuLocalizable);
}

// A new screen needs a row here and a larger array size. Without the row rawValue() gives an empty
// string for it and screen() can never return it.
constexpr std::array<std::pair<WhatsNewAnnouncement::Screen, const char*>, 6> kScreens {{
    {WhatsNewAnnouncement::Screen::breachScanner, "breach_scanner"},
    {WhatsNewAnnouncement::Screen::breachAddEmail, "breach_add_email"},
    {WhatsNewAnnouncement::Screen::servers, "servers"},
    {WhatsNewAnnouncement::Screen::settings, "settings"},
    {WhatsNewAnnouncement::Screen::account, "account"},
    {WhatsNewAnnouncement::Screen::myServer, "my_server"},
}};

} // namespace

QString WhatsNewAnnouncement::Picture::assetName() const
{
    // get_if gives null when the variant holds a Remote, which is how a remote picture ends up
    // with an empty name.
    const QString* name = std::get_if<QString>(&source);
    return name ? *name : QString();
}

WhatsNewAnnouncement::Row WhatsNewAnnouncement::Row::localized(const QString& symbol, const QString& key)
{
    // The key is only a stem: "wn311QsRow1" looks up "wn311QsRow1Title" and "wn311QsRow1Body".
    return {symbol, text(key + QStringLiteral("Title")), text(key + QStringLiteral("Body"))};
}

WhatsNewAnnouncement WhatsNewAnnouncement::builtIn()
{
    WhatsNewAnnouncement a;
    a.id = builtInID;
    a.picture = Picture::asset(QStringLiteral("wnPicQS"));
    a.chip = text(QStringLiteral("wnChip"));
    a.headline = text(QStringLiteral("wn311QsHead2"));
    // The second row is put together by hand because its title key ends in "TitleAlt", which
    // Row::localized() cannot form.
    a.rows = {Row::localized(QStringLiteral("lock"), QStringLiteral("wn311QsRow1")),
              Row {QStringLiteral("shield"), text(QStringLiteral("wn311QsRow3TitleAlt")), text(QStringLiteral("wn311QsRow3Body"))}};
    a.next = Page {Picture::asset(QStringLiteral("wnPic1")), QString(), text(QStringLiteral("wn311BreachHead")),
                   {Row::localized(QStringLiteral("envelope"), QStringLiteral("wn311BreachRow1")),
                    Row::localized(QStringLiteral("bell"), QStringLiteral("wn311BreachRow2")),
                    Row::localized(QStringLiteral("magnifyingglass"), QStringLiteral("wn311BreachRow3"))}};
    a.quantumSwitch = true;
    a.actionLabel = text(QStringLiteral("wn311BreachButton"));
    // The variant holds a Screen here, so the caller receives a place to go to rather than a
    // message's action.
    a.action = Action {Screen::breachScanner};
    a.secondary = text(QStringLiteral("wnNotNow"));
    return a;
}

bool WhatsNewAnnouncement::shouldShowBuiltIn()
{
    Launch launch;
    // The arguments belong to the application object; without one the list stays empty.
    if (QCoreApplication::instance())
        launch.arguments = QCoreApplication::arguments();
    // Being set is enough, whatever the value, even an empty one.
    launch.testVariable = qEnvironmentVariableIsSet("UITEST_WN311");
    launch.shortVersion = MainBundle::info().shortVersion;
    launch.seen = platform::UserDefaults::standard().boolValue(seenKey);
    return shouldShowBuiltIn(launch);
}

// In builds with the test hooks, "-uiTesting" bypasses both the version and the seen flag: with
// seen true and the test variable set, the answer is still true.
bool WhatsNewAnnouncement::shouldShowBuiltIn(const Launch& launch)
{
#ifdef ORVEL_UI_TEST_HOOKS
    // A UI test decides through the environment alone.
    if (launch.arguments.contains(QStringLiteral("-uiTesting")))
        return launch.testVariable;
#endif
    // A missing version becomes an empty string and fails the test. "3.11.2" passes, "3.12" does
    // not.
    if (!launch.shortVersion.value_or(QString()).startsWith(QStringLiteral("3.11")))
        return false;
    return !launch.seen;
}

QString WhatsNewAnnouncement::rawValue(Screen screen)
{
    for (const auto& [each, word] : kScreens) {
        if (each == screen)
            return QString::fromLatin1(word);
    }
    return {};
}

std::optional<WhatsNewAnnouncement::Screen> WhatsNewAnnouncement::screen(const QString& rawValue)
{
    // The comparison is case-sensitive: "servers" is found, "Servers" gives none.
    for (const auto& [each, word] : kScreens) {
        if (rawValue == QLatin1String(word))
            return each;
    }
    return std::nullopt;
}

size_t qHash(WhatsNewAnnouncement::Screen screen, size_t seed)
{
    // Equal screens have the same word and so the same hash, as QHash and QSet require.
    return qHash(WhatsNewAnnouncement::rawValue(screen), seed);
}
