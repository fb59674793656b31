/*
 * Reads a sound file block by block, turns the TTY tones of its first channel into text and words
 * the outcome for the user. Each block passes from libsndfile through the demodulator, whose 5-bit
 * codes go to the printer, and the text gained is both kept in the result and handed to the caller
 * at once. The demodulator and the printer live across all blocks, so a character may straddle two
 * reads. The status in the result decides which message is given afterwards.
 */
#include "TtyRecordingReader.h"

#include "BaudotText.h"
#include "TtyDemodulator.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// About a tenth of a second at 48 kHz: small, yet large enough that libsndfile's calls cost little.
constexpr sf_count_t kBlockFrames = 4096;

struct SoundFileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};

} // namespace

TtyReading ReadTtyRecording(const QString &fileName, const TtyReadCallbacks &callbacks)
{
    TtyReading reading;
    SF_INFO info{};
    // The zeroed `info` matters: libsndfile wants its format field to be 0 when opening for
    // reading. The deleter closes the file on every return below.
    const std::unique_ptr<SNDFILE, SoundFileCloser> file(sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info));
    if (!file) {
        // With no handle to ask, a null one yields the reason the last open failed.
        reading.detail = QString::fromLocal8Bit(sf_strerror(nullptr));
        return reading;
    }
    reading.sampleRate = info.samplerate;
    if (info.channels < 1) {
        reading.detail = QStringLiteral("no channels");
        return reading;
    }
    // Checked before the demodulator is built, since its constructor requires a rate in this
    // range.
    if (info.samplerate < TtyDemodulator::kLowestRate || info.samplerate > TtyDemodulator::kHighestRate) {
        reading.status = TtyReadStatus::BadRate;
        return reading;
    }

    TtyDemodulator demodulator(info.samplerate);
    BaudotText printer;
    // libsndfile counts in frames of one value per channel: stereo needs 4096 * 2 = 8192 floats.
    std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(info.channels));
    std::vector<TtyDemodulator::Frame> frames;
    const double total = info.frames > 0 ? static_cast<double>(info.frames) : 0.0;
    reading.status = TtyReadStatus::Read;
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), block.data(), kBlockFrames);
        // Zero frames means the end or an error; only the file's error state tells them apart.
        if (got <= 0) {
            if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
                reading.status = TtyReadStatus::ReadFailed;
                reading.detail = QString::fromLocal8Bit(sf_strerror(file.get()));
            }
            break;
        }
        reading.frames += got;
        // Feed() appends, so characters left from the last block would be printed twice.
        frames.clear();
        demodulator.Feed(block.data(), static_cast<std::size_t>(got), static_cast<std::size_t>(info.channels), frames);
        QString piece;
        for (const TtyDemodulator::Frame &frame : frames) {
            ++reading.characters;
            // A garbled character still counts as heard: a recording with nothing else ends as
            // Read, not NoCarrier.
            if (frame.framingError)
                ++reading.framingErrors;
            else
                printer.Receive(frame.code, piece);
        }
        if (!piece.isEmpty()) {
            reading.text += piece;
            if (callbacks.text)
                callbacks.text(piece);
        }
        // With 10000 frames announced, the blocks report 0.4096, 0.8192 and 1.0; an unknown length
        // reports 0 throughout. The block's text has already gone out when the caller cancels
        // here.
        if (callbacks.progress && !callbacks.progress(total > 0 ? std::min(1.0, reading.frames / total) : 0.0)) {
            reading.status = TtyReadStatus::Cancelled;
            break;
        }
    }
    QString rest;
    // Runs after a cancelled or failed read too, so the text so far is complete.
    printer.Finish(rest);
    if (!rest.isEmpty()) {
        reading.text += rest;
        if (callbacks.text)
            callbacks.text(rest);
    }
    // Only a full read can claim silence; Cancelled and ReadFailed stand.
    if (reading.status == TtyReadStatus::Read && reading.characters == 0)
        reading.status = TtyReadStatus::NoCarrier;
    return reading;
}

// An empty string means there is nothing to report.
QString TtyReadProblem(const TtyReading &reading, const QString &fileName)
{
    switch (reading.status) {
    case TtyReadStatus::Read:
        if (reading.framingErrors > 0)
            return QStringLiteral("%1: %2 of %3 characters came garbled and were left out")
                .arg(fileName)
                .arg(reading.framingErrors)
                .arg(reading.characters);
        return {};
    case TtyReadStatus::NotSound:
        return QStringLiteral("%1: not a sound file that can be read (%2)").arg(fileName, reading.detail);
    case TtyReadStatus::BadRate:
        return QStringLiteral("%1: the sample rate of %2 Hz is outside %3 to %4 Hz, where TTY tones can be heard")
            .arg(fileName)
            .arg(reading.sampleRate)
            .arg(TtyDemodulator::kLowestRate)
            .arg(TtyDemodulator::kHighestRate);
    case TtyReadStatus::NoCarrier:
        return QStringLiteral("%1: no TTY carrier (45.45 bit/s, 1400/1800 Hz) was heard").arg(fileName);
    case TtyReadStatus::ReadFailed:
        return QStringLiteral("%1: reading stopped part way: %2").arg(fileName, reading.detail);
    case TtyReadStatus::Cancelled:
        return QStringLiteral("%1: reading was stopped").arg(fileName);
    }
    return {};
}
