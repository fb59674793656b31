// Tells when a sound stream has lost its device or its server: Qt reports some such losses as a
// stopped stream or an error, others only as a stream that no longer moves.
#pragma once

#include "SoundTiming.h"

#include <QAudio>
#include <QtGlobal>

class StreamWatch {
public:
    void Reset()
    {
        m_last = -1;
        m_stalledTicks = 0;
    }

    // Looked at once per tick with how far the stream has got (samples, microseconds: anything that
    // moves while it runs).
    bool Lost(qint64 progress, QAudio::State state, QAudio::Error error)
    {
        m_stalledTicks = progress == m_last ? m_stalledTicks + 1 : 0;
        m_last = progress;
        const bool broken =
            state == QAudio::StoppedState || (error != QAudio::NoError && error != QAudio::UnderrunError);
        return broken || m_stalledTicks >= sound::kStallTicks;
    }

private:
    qint64 m_last = -1;
    int m_stalledTicks = 0;
};
