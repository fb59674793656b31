#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace platform {

namespace {
UrlOpenHandler &handlerSlot()
{
    static UrlOpenHandler handler;
    return handler;
}
} // namespace

bool OpenUrl(const QUrl &url)
{
    if (const UrlOpenHandler &handler = handlerSlot())
        return handler(url);
    return QDesktopServices::openUrl(url);
}

UrlOpenHandler SetUrlOpenHandler(UrlOpenHandler handler)
{
    UrlOpenHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

} // namespace platform
