/*
 * Routes each address through one shared seam, which tests can redirect.
 */
#include "gui/platform/UrlOpener.h"

#include <QDesktopServices>

namespace platform {

namespace {
    // Constant-initialised, so it is ready even during static initialisation.
    constinit UrlOpenSeam urlOpener;
} // namespace

bool OpenUrl(const QUrl &url)
{
    return urlOpener.Call(&QDesktopServices::openUrl, url);
}

UrlOpenHandler SetUrlOpenHandler(UrlOpenHandler handler)
{
    return urlOpener.SetHandler(std::move(handler));
}

} // namespace platform
