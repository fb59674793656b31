#include "conversion/TtyRecordingReader.h"
#include "conversion/SoundFile.h"

#include "platform/FileNameBytes.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "modem/TtyReceiver.h"

#include <sndfile.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// The file is read in large pieces, so that reading costs few calls and a piece passes between the
// threads rarely, and heard in steps of about a tenth of a second at 48 kHz, each followed by its
// text and progress.
constexpr sf_count_t kStepFrames = 4096;
// A full read splits into eight whole steps: 8 * 4096 = 32768 frames, about 0.68 s at 48 kHz.
constexpr sf_count_t kReadFrames = 8 * kStepFrames;

static_assert(std::is_same_v<short, std::int16_t>, "libsndfile's 16-bit samples are the demodulator's");

// The sums of the blocks of one step of the file, and how many frames the step had.
struct MixedStep {
    std::size_t blocks = 0;
    std::size_t frames = 0;
};

// Some reads' worth of the file, mixed step by step; the last piece says how reading ended.
struct MixedPiece {
    std::vector<TtyBlockSums> sums;
    std::vector<MixedStep> steps;
    bool last = false;
    bool failed = false;
    QString detail; // what libsndfile said when reading failed
};

// Reads `file` and mixes its first channel for `receiver`, a piece at a time, on a thread of its own,
// a few pieces ahead of the one who takes them with Next. Ends (and waits for its thread) when it
// goes, whether or not every piece was taken.
class MixingAhead {
public:
    MixingAhead(SNDFILE *file, TtyReceiver &receiver, bool whole16, std::size_t channels)
        : m_thread([this, file, &receiver, whole16, channels] { run(file, receiver, whole16, channels); })
    {
    }
    ~MixingAhead()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    MixingAhead(const MixingAhead &) = delete;
    MixingAhead &operator=(const MixingAhead &) = delete;

    MixedPiece Next()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_pieces.empty(); });
        MixedPiece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return piece;
    }

private:
    // A piece is many reads (16 s of sound at 48 kHz): waking the other thread costs more than
    // mixing a read, so they meet seldom.
    static constexpr int kReadsAPiece = 24;
    static constexpr std::size_t kPiecesAhead = 3;

    void run(SNDFILE *file, TtyReceiver &receiver, bool whole16, std::size_t channels)
    {
        const std::size_t readValues = static_cast<std::size_t>(kReadFrames) * channels;
        std::vector<float> block(whole16 ? 0 : readValues);
        std::vector<short> block16(whole16 ? readValues : 0);
        std::size_t lastSize = 0;
        for (bool last = false; !last;) {
            MixedPiece piece;
            // As large as the piece before: the sums are not moved about as they grow.
            piece.sums.reserve(lastSize);
            for (int read = 0; read < kReadsAPiece && !last; ++read) {
                const sf_count_t got = whole16 ? sf_readf_short(file, block16.data(), kReadFrames)
                                               : sf_readf_float(file, block.data(), kReadFrames);
                if (got <= 0) {
                    last = piece.last = true;
                    if (sf_error(file) != SF_ERR_NO_ERROR) {
                        piece.failed = true;
                        piece.detail = QString::fromLocal8Bit(sf_strerror(file));
                    }
                }
                for (sf_count_t done = 0; done < got; done += kStepFrames) {
                    const std::size_t step = static_cast<std::size_t>(std::min(kStepFrames, got - done));
                    const std::size_t from = static_cast<std::size_t>(done) * channels;
                    const std::size_t before = piece.sums.size();
                    if (whole16)
                        receiver.Mix(block16.data() + from, step, channels, piece.sums);
                    else
                        receiver.Mix(block.data() + from, step, channels, piece.sums);
                    piece.steps.push_back({piece.sums.size() - before, step});
                }
            }
            lastSize = piece.sums.size();
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopped || m_pieces.size() < kPiecesAhead; });
            if (m_stopped)
                return;
            m_pieces.push_back(std::move(piece));
            lock.unlock();
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<MixedPiece> m_pieces;
    bool m_stopped = false;
    std::thread m_thread; // last: it starts once everything above is there
};

// The recording that libsndfile opened as `opened` (null when it could not), closed here.
TtyReading hearRecording(SNDFILE *opened, const SF_INFO &info, const TtyReadCallbacks &callbacks,
                         const TtyReceiverSettings &settings)
{
    TtyReading reading;
    const SoundFile file(opened);
    if (!file) {
        reading.detail = QString::fromLocal8Bit(sf_strerror(nullptr));
        return reading;
    }
    reading.sampleRate = info.samplerate;
    if (info.channels < 1) {
        reading.detail = QStringLiteral("no channels");
        return reading;
    }
    if (info.samplerate < TtyDemodulator::kLowestRate || info.samplerate > TtyDemodulator::kHighestRate) {
        reading.status = TtyReadStatus::BadRate;
        return reading;
    }

    // A recording is heard as a recording, mixed ahead on a thread of its own (see MixingAhead).
    TtyReceiverSettings recording = settings;
    recording.live = false;
    TtyReceiver receiver(info.samplerate, recording);
    // 16-bit samples are taken as they are stored, without a pass that turns them into floats.
    const bool whole16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    TtyReceived received;
    // What the receiver printed since the last call, told to the caller.
    const auto tell = [&] {
        const QString &piece = received.text;
        if (!piece.isEmpty()) {
            reading.text += piece;
            if (callbacks.text)
                callbacks.text(piece);
            if (callbacks.character)
                for (qsizetype i = 0; i < piece.size(); ++i)
                    callbacks.character(
                        piece[i], static_cast<double>(received.at[static_cast<std::size_t>(i)]) / info.samplerate);
        }
        received.text.clear();
        received.at.clear();
    };
    const double total = info.frames > 0 ? static_cast<double>(info.frames) : 0.0;
    reading.status = TtyReadStatus::Read;
    {
        // The file is read and its blocks mixed on a thread of its own while this one hears what was
        // mixed before: the same sums heard in the same order as by Feed.
        MixingAhead ahead(file.get(), receiver, whole16, channels);
        while (reading.status == TtyReadStatus::Read) {
            MixedPiece piece = ahead.Next();
            std::size_t at = 0;
            for (std::size_t i = 0; i < piece.steps.size(); ++i) {
                const MixedStep &step = piece.steps[i];
                reading.frames += static_cast<qint64>(step.frames);
                receiver.Hear(piece.sums.data() + at, step.blocks, step.frames, received);
                at += step.blocks;
                tell();
                if (callbacks.progress
                    && !callbacks.progress(total > 0 ? std::min(1.0, static_cast<double>(reading.frames) / total)
                                                     : 0.0)) {
                    reading.status = TtyReadStatus::Cancelled;
                    break;
                }
            }
            if (reading.status == TtyReadStatus::Read && piece.last) {
                if (piece.failed) {
                    reading.status = TtyReadStatus::ReadFailed;
                    reading.detail = piece.detail;
                }
                break;
            }
        }
    }
    // What was held back: while the bit rate was being found, or after a space in figures case.
    receiver.Finish(received);
    tell();
    reading.characters = receiver.Characters();
    reading.framingErrors = receiver.FramingErrors();
    if (reading.characters > 0)
        reading.bitsPerSecond = receiver.BitsPerSecond();
    if (reading.status == TtyReadStatus::Read && reading.characters == 0)
        reading.status = TtyReadStatus::NoCarrier;
    return reading;
}

} // namespace

TtyReading ReadTtyRecording(const QString &fileName, const TtyReadCallbacks &callbacks,
                            const TtyReceiverSettings &settings)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(FileNameBytes(fileName).constData(), SFM_READ, &info);
    return hearRecording(file, info, callbacks, settings);
}

TtyReading ReadOpenTtyRecording(int fd, const TtyReadCallbacks &callbacks, const TtyReceiverSettings &settings)
{
    // Zeroed first, as libsndfile expects for reading. A descriptor that cannot seek, such as a
    // pipe, gives a null handle and so NotSound. SF_FALSE keeps sf_close from closing the caller's
    // descriptor.
    SF_INFO info{};
    // libsndfile takes the file to begin where the descriptor stands.
    SNDFILE *file = ::lseek(fd, 0, SEEK_SET) == 0 ? sf_open_fd(fd, SFM_READ, &info, SF_FALSE) : nullptr;
    return hearRecording(file, info, callbacks, settings);
}

QString TtyReadProblem(const TtyReading &reading, const QString &fileName)
{
    switch (reading.status) {
    case TtyReadStatus::Read:
        if (reading.framingErrors > 0)
            return QStringLiteral("%1: %2 of %3 characters came damaged and are printed as their best guess")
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
        return QStringLiteral("%1: no TTY carrier (45.45 or 50 bit/s, 1400/1800 Hz) was heard").arg(fileName);
    case TtyReadStatus::ReadFailed:
        return QStringLiteral("%1: reading stopped part way: %2").arg(fileName, reading.detail);
    case TtyReadStatus::Cancelled:
        return QStringLiteral("%1: reading was stopped").arg(fileName);
    }
    return {};
}

QString TtyHeardRateLine(const TtyReading &reading)
{
    if (reading.bitsPerSecond <= 0)
        return {};
    return myLoadResString(MessageIds::resHeardAtRate)
        .replace(QStringLiteral("%1"), QString::number(reading.bitsPerSecond));
}
