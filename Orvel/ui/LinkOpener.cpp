#include "LinkOpener.h"

#include <QDesktopServices>

namespace ui {

namespace {

std::function<void(const QUrl&)>& handler()
{
    static std::function<void(const QUrl&)> installed;
    return installed;
}

} // namespace

bool LinkOpener::isOpenable(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

bool LinkOpener::open(const QUrl& url)
{
    if (!isOpenable(url))
        return false;
    if (handler()) {
        handler()(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void LinkOpener::setHandler(std::function<void(const QUrl&)> handler)
{
    ui::handler() = std::move(handler);
}

} // namespace ui
