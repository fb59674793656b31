// quillsong-convert's live sound: --play, --listen, --talk, on the sound server's devices.
#pragma once

#include <QString>
#include <QStringList>
#include "modem/TtyDemodulator.h"

struct LiveSoundOptions {
    QString playFile;
    bool listen = false;
    bool talk = false;
    QStringList devices;                     // --device names, each taken for the direction whose device it names
    QString recordTo;                        // --record: the line heard while listening, as a WAV file
    TtyBitRate bitRate = TtyBitRate::Either; // --baud: 45.45, 50, or found per call (Either)

    bool Requested() const { return !playFile.isEmpty() || listen || talk; }
};

// Runs until the file is played, standard input is sent, or an interrupt ends listening; the exit
// status: 0 then, 1 when a device, the server or a file failed.
int RunLiveSound(const LiveSoundOptions &options, const QString &programFolder);
