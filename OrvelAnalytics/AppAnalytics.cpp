/*
 * Holds the process-wide facade and decides which kind it is. configure() installs either the
 * do-nothing facade or a fan-out over one backend, and restoreSession() then acts on whichever is
 * current, so it has to come after configure().
 */
#include "AppAnalytics.h"

#include "AnalyticsLog.h"
#include "AnalyticsManagerImpl.h"
#include "AnalyticsManagerMock.h"
#include "backend/AmplitudeBackend.h"
#include "session/AnalyticsSessionRestorer.h"

#include "platform/UserDefaults.h"

namespace analytics {

namespace {
std::shared_ptr<AnalyticsManager>& current()
{
    // Built on first use, so shared() has a facade even before configure(). Only this first
    // construction is synchronised by the language; later replacements take no lock.
    static std::shared_ptr<AnalyticsManager> facade = std::make_shared<AnalyticsManagerMock>();
    return facade;
}
}

std::shared_ptr<AnalyticsManager> AppAnalytics::shared()
{
    return current();
}

void AppAnalytics::setShared(std::shared_ptr<AnalyticsManager> analytics)
{
    current() = std::move(analytics);
}

void AppAnalytics::use(std::shared_ptr<AnalyticsManager> analytics)
{
    setShared(std::move(analytics));
}

void AppAnalytics::configure(AnalyticsPlatform platform, AnalyticsChannel channel, AnalyticsFormFactor formFactor,
                             const QString& apiKey, bool enabled)
{
    // Logged only when sending was asked for but the key is missing; a deliberate switch-off stays
    // silent.
    if (enabled && apiKey.isEmpty())
        qCInfo(lcAnalytics) << "No analytics API key in this build: sending is off";
    if (!enabled || apiKey.isEmpty()) {
        setShared(std::make_shared<AnalyticsManagerMock>());
        return;
    }
    auto backend = std::make_shared<AmplitudeBackend>(apiKey, platform, channel, formFactor);
    setShared(std::make_shared<AnalyticsManagerImpl>(std::vector<std::shared_ptr<AnalyticsBackend>> {backend}));
}

void AppAnalytics::restoreSession(const std::optional<QString>& username)
{
    // This copy keeps the facade alive through the restore, even if it is replaced meanwhile.
    const std::shared_ptr<AnalyticsManager> facade = shared();
    if (dynamic_cast<AnalyticsManagerMock*>(facade.get()))
        return;
    AnalyticsSessionRestorer(facade, platform::UserDefaults::standard()).restore(username);
}

QString AppAnalytics::amplitudeAPIKey()
{
    // A variable that is set but empty counts as not set.
    const QString fromEnvironment = qEnvironmentVariable("ORVEL_ANALYTICS_API_KEY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(ORVEL_ANALYTICS_API_KEY);
}

} // namespace analytics
