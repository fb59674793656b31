// Calls made by our converter and read back by the receiver in this process: the fixtures of the
// tests that damage a recording on purpose and look at what the receiver makes of it.
#pragma once

#include "LiveFeeding.h"
#include "SoundFiles.h"
#include "modem/TtyDemodulator.h"
#include "modem/TtyReceiver.h"

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// What a live receiver shows of the recording, fed in blocks of `block` 16-bit samples as a sound
// card gives them: the text a view that follows TtyReceived::replaceFrom shows at the end, and
// what a record that cannot take back printed (each text as it stands, TtyReceived::unsettledFrom).
struct Listening {
    std::string shown;
    std::string stood;
    int putRight = 0;            // words put right in text handed out by an earlier Feed
    int takenFromWhatStood = 0;  // corrections that reached into what stood: never
    std::int64_t allStoodAt = 0; // the samples fed when the last of what stood first stood
    int heldBack = 0;            // Feeds after which some of the text handed out did not stand yet
};

inline Listening Listened(const Sound &sound, std::size_t block = 80)
{
    TtyReceiverSettings settings;
    settings.live = true;
    TtyReceiver receiver(sound.rate, settings);
    Listening heard;
    QString shown;
    qsizetype stood = 0;
    TtyReceived out;
    const auto take = [&](std::int64_t fed) {
        if (out.replaceFrom >= 0) {
            heard.putRight += out.readAgain ? 0 : 1;
            heard.takenFromWhatStood += out.replaceFrom < stood ? 1 : 0;
            shown.truncate(out.replaceFrom);
            stood = std::min(stood, out.replaceFrom);
        }
        shown += out.text;
        const qsizetype stands = out.unsettledFrom >= 0 ? out.unsettledFrom : shown.size();
        heard.heldBack += stands < shown.size() ? 1 : 0;
        if (stands > stood) {
            heard.stood += shown.mid(stood, stands - stood).toStdString();
            stood = stands;
            heard.allStoodAt = fed;
        }
        out = {};
    };
    FeedLive(receiver, sound, block, out, take);
    heard.shown = shown.toStdString();
    return heard;
}
