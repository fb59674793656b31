#include "conversion/TtyRecordingInParts.h"
#include "conversion/SoundFile.h"

#include "modem/TtyDemodulator.h"
#include "modem/TtyReceiver.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Heard before a part begins, so that whatever a demodulator keeps from the sound before (the tone
// windows, the framers' search, where the last character began) is what one that heard from the
// start would keep: well over anything it remembers.
constexpr double kLeadInSeconds = 4;
// Around the place where two parts meet, from this long before to this long after, the characters
// both parts heard must be the same.
constexpr double kAgreeBeforeSeconds = 1.5;
constexpr double kAgreeAfterSeconds = 0.5;
// Heard after a part ends, so that every character that starts before the end of the place where
// the parts must agree is decided: over a character and the time its framer looks ahead.
constexpr double kTailSeconds = 1.5;
static_assert(kAgreeBeforeSeconds + 2 <= kLeadInSeconds && kAgreeAfterSeconds + 1 <= kTailSeconds);

constexpr sf_count_t kReadFrames = 32768;

// The file read through pread, at an offset of each reader's own: every part opens it anew, and
// the descriptor's own offset is left alone.
struct PositionedFile {
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t at = 0;
};

sf_count_t fileLength(void *user)
{
    return static_cast<PositionedFile *>(user)->size;
}

sf_count_t fileSeek(sf_count_t offset, int whence, void *user)
{
    auto *file = static_cast<PositionedFile *>(user);
    const sf_count_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->size : 0;
    if (base + offset < 0)
        return -1;
    file->at = base + offset;
    return file->at;
}

sf_count_t fileRead(void *into, sf_count_t count, void *user)
{
    auto *file = static_cast<PositionedFile *>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(file->fd, static_cast<char *>(into) + done, static_cast<size_t>(count - done), file->at + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    file->at += done;
    return done;
}

sf_count_t fileWrite(const void *, sf_count_t, void *)
{
    return 0;
}

sf_count_t fileTell(void *user)
{
    return static_cast<PositionedFile *>(user)->at;
}

SoundFile openSound(PositionedFile &file, SF_INFO &info)
{
    static SF_VIRTUAL_IO io{fileLength, fileSeek, fileRead, fileWrite, fileTell};
    info = {};
    return SoundFile(sf_open_virtual(&io, SFM_READ, &info, &file));
}

// Encodings in which every sample stands on its own, so that a reader entering part way decodes
// the samples that follow exactly as one from the start does.
bool entersExactly(const SF_INFO &info)
{
    // Containers that store the samples as they are, one after another; not compressed streams.
    switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
    case SF_FORMAT_CAF:
        break;
    default:
        return false;
    }
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return info.seekable != 0;
    default:
        return false;
    }
}

// One part: heard from `from` to `to`, of which the characters that start from `begin` to `end`
// are its own. Frame positions count from the start of the recording.
struct Part {
    sf_count_t from = 0, begin = 0, end = 0, to = 0;
    bool last = false;
    std::vector<TtyFrame> frames;
    sf_count_t heardTo = 0;
    bool failed = false;
};

void hearPart(int fd, sf_count_t size, TtyBitRate bitRate, Part &part)
{
    PositionedFile source{fd, size, 0};
    SF_INFO info{};
    const SoundFile file = openSound(source, info);
    if (!file || sf_seek(file.get(), part.from, SEEK_SET) != part.from) {
        part.failed = true;
        return;
    }
    // As the ordinary reader hears it: a recording, 16-bit samples as they are stored.
    TtyDemodulator demodulator(info.samplerate, bitRate, false, part.from);
    const bool whole16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    std::vector<short> block16(whole16 ? static_cast<std::size_t>(kReadFrames) * channels : 0);
    std::vector<float> block(whole16 ? 0 : static_cast<std::size_t>(kReadFrames) * channels);
    sf_count_t at = part.from;
    while (part.last || at < part.to) {
        const sf_count_t want = part.last ? kReadFrames : std::min(kReadFrames, part.to - at);
        const sf_count_t got =
            whole16 ? sf_readf_short(file.get(), block16.data(), want) : sf_readf_float(file.get(), block.data(), want);
        if (got <= 0) {
            // Short of where it was to end, or a failure: the ordinary reader says what happened.
            part.failed = !part.last || sf_error(file.get()) != SF_ERR_NO_ERROR;
            break;
        }
        const std::size_t count = static_cast<std::size_t>(got);
        if (whole16)
            demodulator.Feed(block16.data(), count, channels, part.frames);
        else
            demodulator.Feed(block.data(), count, channels, part.frames);
        at += got;
    }
    if (part.last)
        demodulator.Finish(part.frames);
    for (TtyFrame &frame : part.frames)
        frame.startSample += part.from;
    part.heardTo = at;
}

// The characters of `frames` that start within [from, to).
std::vector<TtyFrame> startingWithin(const std::vector<TtyFrame> &frames, sf_count_t from, sf_count_t to)
{
    std::vector<TtyFrame> within;
    for (const TtyFrame &frame : frames)
        if (frame.startSample >= from && frame.startSample < to)
            within.push_back(frame);
    return within;
}

bool sameCharacters(const std::vector<TtyFrame> &a, const std::vector<TtyFrame> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TtyFrame &x, const TtyFrame &y) {
        return x.startSample == y.startSample && x.code == y.code && x.framingError == y.framingError;
    });
}

int threadsFor(const TtyPartsPlan &plan)
{
    if (plan.threads > 0)
        return plan.threads;
    return static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, TtyPartsPlan::kMostThreads));
}

} // namespace

std::vector<qint64> TtyPartBeginnings(qint64 frames, int sampleRate, const TtyPartsPlan &plan)
{
    const int threads = threadsFor(plan);
    if (threads < 2 || sampleRate < TtyDemodulator::kLowestRate || sampleRate > TtyDemodulator::kHighestRate)
        return {};
    // Parts begin where a demodulator entering there mixes exactly as one from the start.
    const qint64 unit = TtyDemodulator::AlignedStartSamples(sampleRate);
    const qint64 shortest = std::max<qint64>(unit, std::llround(plan.shortestPartSeconds * sampleRate));
    const qint64 parts =
        std::min<qint64>(plan.parts > 0 ? plan.parts : threads * TtyPartsPlan::kPartsPerThread, frames / shortest);
    if (parts < 2)
        return {};
    std::vector<qint64> beginnings;
    for (qint64 i = 0; i < parts; ++i) {
        const qint64 begin = i * frames / parts / unit * unit;
        if (!beginnings.empty() && begin <= beginnings.back())
            return {};
        beginnings.push_back(begin);
    }
    return beginnings;
}

std::optional<TtyReading> ReadOpenTtyRecordingInParts(int fd, TtyBitRate bitRate, const TtyPartsPlan &plan,
                                                      const TtyReadCallbacks &callbacks)
{
    // The rate found on the opening of the call is the whole file's: a part could not find it alone.
    if (bitRate == TtyBitRate::Either)
        return std::nullopt;
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const sf_count_t size = status.st_size;
    SF_INFO info{};
    {
        PositionedFile source{fd, size, 0};
        if (!openSound(source, info) || info.channels < 1 || !entersExactly(info)
            || info.samplerate < TtyDemodulator::kLowestRate || info.samplerate > TtyDemodulator::kHighestRate)
            return std::nullopt;
    }
    const int rate = info.samplerate;
    const sf_count_t frames = info.frames;

    const std::vector<qint64> beginnings = TtyPartBeginnings(frames, rate, plan);
    if (beginnings.size() < 2)
        return std::nullopt;
    const int threads = std::min(threadsFor(plan), static_cast<int>(beginnings.size()));
    const sf_count_t unit = TtyDemodulator::AlignedStartSamples(rate);
    const sf_count_t leadIn = (std::llround(kLeadInSeconds * rate) + unit - 1) / unit * unit;
    const sf_count_t tail = std::llround(kTailSeconds * rate);
    const sf_count_t agreeBefore = std::llround(kAgreeBeforeSeconds * rate);
    const sf_count_t agreeAfter = std::llround(kAgreeAfterSeconds * rate);

    std::vector<Part> plans(beginnings.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        Part &part = plans[i];
        part.last = i + 1 == plans.size();
        part.begin = beginnings[i];
        // The last part keeps all it hears, should the file hold more than its header says.
        part.end = part.last ? std::numeric_limits<sf_count_t>::max() : beginnings[i + 1];
        part.from = std::max<sf_count_t>(0, part.begin - leadIn);
        part.to = part.last ? frames : std::min(frames, part.end + tail);
    }

    // This thread and the others take the parts one after another.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < plans.size(); i = next++)
            hearPart(fd, size, bitRate, plans[i]);
    };
    std::vector<std::thread> workers;
    bool started = true;
    try {
        workers.reserve(static_cast<std::size_t>(threads - 1));
        for (int i = 1; i < threads; ++i)
            workers.emplace_back(work);
    } catch (const std::system_error &) {
        // Without threads enough, the ordinary reader reads it.
        started = false;
        next = plans.size();
    }
    work();
    for (std::thread &worker : workers)
        worker.join();
    if (!started)
        return std::nullopt;

    // Room for every character heard, taken at once: the text of a long recording is thousands.
    std::size_t heardAtMost = 0;
    for (const Part &part : plans)
        heardAtMost += part.frames.size();
    std::vector<TtyFrame> heard;
    heard.reserve(heardAtMost);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const Part &part = plans[i];
        if (part.failed)
            return std::nullopt;
        if (i > 0) {
            const Part &before = plans[i - 1];
            const sf_count_t from = part.begin - agreeBefore, to = part.begin + agreeAfter;
            if (!sameCharacters(startingWithin(before.frames, from, to), startingWithin(part.frames, from, to)))
                return std::nullopt;
        }
        std::copy_if(part.frames.begin(), part.frames.end(), std::back_inserter(heard), [&part](const TtyFrame &frame) {
            return frame.startSample >= part.begin && frame.startSample < part.end;
        });
    }

    // One receiver prints them all, its case and its spaces carried from one part to the next.
    TtyReceiverSettings settings;
    settings.bitRate = bitRate;
    TtyReceiver receiver(rate, settings);
    TtyReceived received;
    receiver.Print(heard, received);
    receiver.Finish(received);
    TtyReading reading;
    reading.status = TtyReadStatus::Read;
    reading.text = received.text;
    if (callbacks.text && !reading.text.isEmpty())
        callbacks.text(reading.text);
    if (callbacks.character)
        for (qsizetype i = 0; i < reading.text.size(); ++i)
            callbacks.character(reading.text[i], static_cast<double>(received.at[static_cast<std::size_t>(i)]) / rate);
    reading.sampleRate = rate;
    reading.frames = plans.back().heardTo;
    reading.characters = receiver.Characters();
    reading.framingErrors = receiver.FramingErrors();
    if (reading.characters > 0)
        reading.bitsPerSecond = receiver.BitsPerSecond();
    else
        reading.status = TtyReadStatus::NoCarrier;
    return reading;
}
