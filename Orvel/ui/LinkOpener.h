#pragma once

#include <QUrl>

#include <functional>

namespace ui {

// The one way a link leaves the app: only an https address with a host is handed to the
// desktop's browser; anything else is refused. Called from the user's click, never on its own.
class LinkOpener {
public:
    static bool isOpenable(const QUrl& url);
    // Whether the address was handed on.
    static bool open(const QUrl& url);
    // Where links go instead of the browser (tests); an empty handler restores the browser.
    static void setHandler(std::function<void(const QUrl&)> handler);
};

} // namespace ui
