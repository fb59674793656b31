// Reads a TTY recording from a sound file: any file libsndfile opens (WAV of any encoding, AIFF,
// FLAC, ...), the first channel, block by block, so an hour of sound needs no more memory than a
// second. Progress, text as it is heard, and a way to stop are offered to the caller.
#pragma once

#include "modem/TtyReceiver.h"

#include <QString>

#include <functional>

enum class TtyReadStatus {
    Read,       // the whole file was heard and held TTY characters
    NotSound,   // not a sound file this system can read, or it could not be opened
    BadRate,    // a sample rate the tones cannot be heard at
    NoCarrier,  // sound, but not one TTY character in it
    ReadFailed, // the file stopped being readable part way
    Cancelled,  // the caller asked to stop
};

struct TtyReading {
    TtyReadStatus status = TtyReadStatus::NotSound;
    QString text;          // what a TTY printed (see BaudotText), also what was heard before a failure
    int characters = 0;    // characters received, shifts included
    int framingErrors = 0; // characters that came damaged: printed as their best guess
    int sampleRate = 0;
    double bitsPerSecond = 0; // the bit rate the characters were heard at, 45.45 or 50; 0 when none were
    qint64 frames = 0;        // sample frames heard
    QString detail;           // what libsndfile said when it refused the file

    // True when the text is exactly what was sent: the file read to its end without a garbled character.
    bool Clean() const { return status == TtyReadStatus::Read && framingErrors == 0; }
};

struct TtyReadCallbacks {
    // The share of the file heard so far, 0 to 1; return false to stop reading.
    std::function<bool(double share)> progress;
    // Text heard since the last call, as soon as it is heard.
    std::function<void(const QString &piece)> text;
    // Each character printed, as soon as it is heard, with the time its start bit began, in
    // seconds from the beginning of the file.
    std::function<void(QChar character, double seconds)> character;
};

// `fileName` may be a name made by FileNameFromBytes: the file of those bytes is read. The settings'
// bit rate fixes the rate for the file; by default it is found on the opening of the call. A
// recording is heard as a recording, whatever the settings say of a live line. The file is read and
// mixed on a thread of its own; the callbacks are called on the caller's.
TtyReading ReadTtyRecording(const QString &fileName, const TtyReadCallbacks &callbacks = {},
                            const TtyReceiverSettings &settings = {});

// The same for the file open as `fd`, read from its beginning; the descriptor stays open.
TtyReading ReadOpenTtyRecording(int fd, const TtyReadCallbacks &callbacks = {},
                                const TtyReceiverSettings &settings = {});

// One line that says what went wrong, for diagnostics; empty for a file that was read.
QString TtyReadProblem(const TtyReading &reading, const QString &fileName);

// The line that says which bit rate the characters were heard at, in the loaded language ("Heard
// at 50 bit/s."); empty when none were heard.
QString TtyHeardRateLine(const TtyReading &reading);
