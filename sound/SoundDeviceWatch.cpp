#include "SoundDeviceWatch.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace {

std::atomic<bool> g_pending{false};

} // namespace

SoundDeviceWatch &SoundDeviceWatch::Instance()
{
    static SoundDeviceWatch *const watch = [] {
        auto *made = new SoundDeviceWatch;
        // Made on whichever thread asks first; told where the windows are.
        if (QCoreApplication::instance() != nullptr)
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return *watch;
}

void SoundDeviceWatch::Notify()
{
    if (g_pending.exchange(true))
        return; // one is on its way
    SoundDeviceWatch &watch = Instance();
    QMetaObject::invokeMethod(
        &watch,
        [&watch] {
            g_pending = false;
            emit watch.changed();
        },
        Qt::QueuedConnection);
}
