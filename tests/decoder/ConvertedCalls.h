// Calls made by our converter and read back by the receiver in this process: the fixtures of the
// tests that damage a recording on purpose and look at what the receiver makes of it.
#pragma once

#include "SoundFiles.h"
#include "modem/TtyDemodulator.h"
#include "modem/TtyReceiver.h"

#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

// The converter's recording of `text` at `rate`; a rate of 0 when it could not be made.
inline Sound ConvertedCall(const QString &text, int rate = 8000)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("call.wav"));
    QProcess process;
    process.start(
        qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + QStringLiteral("/quillsong-convert"),
        {QStringLiteral("-o"), path, QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--"), text});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return ReadSound(path);
}

// The codes of the recording and where each begins, heard at the US rate.
inline std::vector<TtyFrame> FramesOf(const Sound &sound)
{
    TtyDemodulator demodulator(sound.rate, TtyBitRate::Us45);
    std::vector<TtyFrame> frames;
    demodulator.Feed(sound.samples.data(), sound.samples.size(), 1, frames);
    demodulator.Finish(frames);
    return frames;
}

// What the receiver reads of the recording, its rate found, as a recording is read.
inline std::string Decoded(const Sound &sound)
{
    TtyReceiver receiver(sound.rate);
    TtyReceived out;
    receiver.Feed(sound.samples.data(), sound.samples.size(), 1, out);
    receiver.Finish(out);
    return out.text.toStdString();
}
