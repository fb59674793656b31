// Opening a web address in the user's browser, behind a seam so tests record instead of launching one.
#pragma once

#include <QUrl>
#include <functional>

namespace platform {

// True when the address was handed to the desktop's handler.
bool OpenUrl(const QUrl &url);

using UrlOpenHandler = std::function<bool(const QUrl &)>;

// Replaces the desktop's handler (tests); an empty handler restores it. Returns the previous handler.
UrlOpenHandler SetUrlOpenHandler(UrlOpenHandler handler);

} // namespace platform
