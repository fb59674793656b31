// Reads a whole TTY recording on several threads: the recording is cut into parts, each heard by a
// demodulator of its own from a lead-in of some seconds before the part begins, the characters of
// each part kept by where they start, and all of them printed by one receiver, so that the text
// and the counts come out as one reader's from the start would. Where two parts meet, both must
// have heard the same characters, or the recording is not taken as read in parts.
#pragma once

#include "conversion/TtyRecordingReader.h"

#include <QtGlobal>

#include <optional>
#include <vector>

struct TtyPartsPlan {
    // Threads to read on, this one included; 0: one for each of the machine's cores, up to kMostThreads.
    int threads = 0;
    // Parts to read in; 0: kPartsPerThread for each thread. The threads take the parts one after
    // another as they come free, so that a thread that waits for a core reads fewer.
    int parts = 0;
    // A part shorter than this is not worth its lead-in: fewer parts are made, and a recording too
    // short for two is not read in parts at all.
    double shortestPartSeconds = 20;

    // A bound on what one reading takes of a machine whose cores are shared with everything else
    // it runs; each part costs its lead-in and a stitch besides.
    static constexpr int kMostThreads = 10;
    static constexpr int kPartsPerThread = 3;
};

// Where the parts of a recording of `frames` sample frames at `sampleRate` begin, the first at 0,
// read as `plan` says; empty when the recording is not worth reading in parts.
std::vector<qint64> TtyPartBeginnings(qint64 frames, int sampleRate, const TtyPartsPlan &plan = {});

// The recording open as `fd`, read from its beginning (the descriptor's offset is left alone),
// heard as a recording at the fixed `bitRate`. nullopt when it was not read in parts: a bit rate
// to be found, one core, a short recording, an encoding that cannot be entered part way exactly,
// a file that did not read to its end, or parts that disagree where they meet. The caller reads
// such a recording the ordinary way (ReadOpenTtyRecording), which also says what went wrong.
// Of the callbacks, text and character are called once every part was heard; progress is not.
std::optional<TtyReading> ReadOpenTtyRecordingInParts(int fd, TtyBitRate bitRate, const TtyPartsPlan &plan = {},
                                                      const TtyReadCallbacks &callbacks = {});
