/*
 * Switches the listener's hearing from the talker's carrier signal, using a single-shot timer
 * scaled by the line's speed.
 */
#include "sound/HalfDuplex.h"

#include <algorithm>

#include "sound/LineListener.h"
#include "sound/SoundLine.h"
#include "sound/TtyTalker.h"

HalfDuplex::HalfDuplex(TtyTalker &talker, LineListener &listener, QObject *parent)
    : QObject(parent)
    , m_listener(listener)
{
    m_echo.setSingleShot(true);
    m_echo.setInterval(std::max(1, static_cast<int>(kEchoMs / TheSoundLine().Speed())));
    connect(&m_echo, &QTimer::timeout, this, [this] { m_listener.SetDeaf(false); });
    connect(&talker, &TtyTalker::carrierChanged, this, &HalfDuplex::carrierChanged);
}

void HalfDuplex::carrierChanged(bool on)
{
    if (on) {
        // A carrier that returns within the echo time must cancel the pending timer, or hearing
        // would come back mid-send.
        m_echo.stop();
        m_listener.SetDeaf(true);
    } else {
        m_echo.start();
    }
}
