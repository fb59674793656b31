// The sound line of the desktop's sound server through Qt Multimedia: what is left when no PulseAudio
// server answers, for a Qt whose sound goes another way. Its underruns are guessed from a buffer
// found empty, and a server that dies can leave its engine waiting on itself (see KeepLostStream).
#pragma once

#include "sound/SoundLine.h"

class QtSoundLine : public SoundLine {
public:
    // The streams show in the desktop's mixer under the program's name.
    QtSoundLine();
    QList<SoundDevice> Devices(SoundDirection direction) override;
    SoundDevice DefaultDevice(SoundDirection direction) override;
    bool Takes(const SoundDevice &device, int rate, int channels) override;
    std::unique_ptr<LineOutput> OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                           LineOpenResult &result) override;
    std::unique_ptr<LineInput> OpenInput(const SoundDevice &device, int rate, int bufferMs,
                                         LineOpenResult &result) override;
    void WatchDevices() override;
};
