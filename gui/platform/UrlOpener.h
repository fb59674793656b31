// Opening a web address in the user's browser, behind a seam so tests record instead of launching one.
#pragma once

#include "platform/Seam.h"

#include <QUrl>

namespace platform {

// True when the address was handed to the desktop's handler.
bool OpenUrl(const QUrl &url);

using UrlOpenSeam = Seam<bool(const QUrl &)>;
using UrlOpenHandler = UrlOpenSeam::Handler;

// Replaces the desktop's handler (tests); an empty handler restores it. Returns the previous handler.
UrlOpenHandler SetUrlOpenHandler(UrlOpenHandler handler);

} // namespace platform
