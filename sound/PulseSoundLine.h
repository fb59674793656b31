// The sound line of the desktop's sound server, spoken to directly through libpulse (PulseAudio, or
// PipeWire's pulse server). One threaded main loop of our own serves every stream, and no callback of
// it ever waits for another thread, so a server that dies is told at once as a lost stream and never
// leaves a thread of ours waiting on a lock; closing only tells the server, it never waits for it.
// Underruns are the server's own reports, each with the position it happened at. The streams carry
// the program's name and a phone's role, so the desktop's mixer shows them as ours.
#pragma once

#include "sound/SoundLine.h"

#include <memory>

class PulseConnection;

class PulseSoundLine : public SoundLine {
public:
    // A line on the server, when one answers; null when none does.
    static std::unique_ptr<PulseSoundLine> Connect();
    ~PulseSoundLine() override;

    QList<SoundDevice> Devices(SoundDirection direction) override;
    SoundDevice DefaultDevice(SoundDirection direction) override;
    bool Takes(const SoundDevice &device, int rate, int channels) override;
    std::unique_ptr<LineOutput> OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                           LineOpenResult &result) override;
    std::unique_ptr<LineInput> OpenInput(const SoundDevice &device, int rate, int bufferMs,
                                         LineOpenResult &result) override;
    void WatchDevices() override;

private:
    explicit PulseSoundLine(std::shared_ptr<PulseConnection> connection);

    // Shared with the streams: the loop lives as long as any of them.
    std::shared_ptr<PulseConnection> m_connection;
};
