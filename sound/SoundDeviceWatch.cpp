#include "sound/SoundDeviceWatch.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::atomic<bool> g_pending{false};

} // namespace

SoundDeviceWatch::SoundDeviceWatch()
{
    connect(
        this, &SoundDeviceWatch::told, this,
        [this] {
            g_pending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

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
    emit Instance().told();
}
