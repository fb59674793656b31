// Any bytes to the TTY decoder, in two ways chosen by the first byte, whose next two bits choose
// the bit rate (found on the opening of the call, or fixed at 45.45 or 50):
//  - even: samples (16-bit, the next two bytes choosing the rate), fed to the demodulator in pieces
//    whose sizes come from the input. Whatever the samples, every code has five bits, characters
//    come in order from within the sound, and feeding in pieces hears exactly what feeding all at
//    once hears (the bit rate found included), and 16-bit samples hear what their floats (value /
//    32768) hear. A rate is known exactly when characters were heard, or when it was fixed.
//    The receiver listening live hears the same samples alike whole and in pieces: the same text,
//    the same start sample for each character (within the sound), the same counts, and the rate
//    found last the same (fed whole, one Feed holds every call, and tells the last call's rate).
//  - odd: the rest as a sound file for the reader. Whatever the bytes, it ends with a status, the
//    text it reports is the text it handed out piece by piece, progress never goes back, and the
//    rate it reports is one of the two exactly when it heard characters.
#include "FuzzCheck.h"
#include "MemoryFile.h"

#include "modem/BaudotText.h"
#include "modem/TtyDemodulator.h"
#include "modem/TtyReceiver.h"
#include "conversion/TtyRecordingReader.h"

#include <cstring>
#include <vector>

namespace {

TtyBitRate bitRate(std::uint8_t first)
{
    switch ((first >> 1) & 3) {
    case 1:
        return TtyBitRate::Us45;
    case 2:
        return TtyBitRate::Fifty;
    default:
        return TtyBitRate::Either;
    }
}

struct Heard {
    std::vector<TtyDemodulator::Frame> frames;
    double bitsPerSecond = 0;
};

template <typename Sample>
Heard hear(int rate, TtyBitRate bitRate, const std::vector<Sample> &samples, const std::uint8_t *pieces,
           std::size_t pieceCount)
{
    TtyDemodulator demodulator(rate, bitRate);
    std::vector<TtyDemodulator::Frame> frames;
    std::size_t at = 0, piece = 0;
    while (at < samples.size()) {
        std::size_t length = samples.size() - at;
        if (pieceCount > 0)
            length = std::min<std::size_t>(length, 1 + pieces[piece++ % pieceCount] * 37u);
        demodulator.Feed(samples.data() + at, length, 1, frames);
        at += length;
    }
    demodulator.Finish(frames);
    return Heard{frames, demodulator.BitsPerSecond()};
}

struct Listened {
    TtyReceived received;
    std::vector<double> rates;
    int characters = 0, framingErrors = 0;
};

Listened listen(int rate, TtyBitRate bitRate, const std::vector<std::int16_t> &samples, const std::uint8_t *pieces,
                std::size_t pieceCount)
{
    TtyReceiver receiver(rate, {bitRate, true});
    Listened listened;
    std::size_t at = 0, piece = 0;
    const auto noteRate = [&] {
        if (listened.received.rateFound > 0)
            listened.rates.push_back(listened.received.rateFound);
        listened.received.rateFound = 0;
    };
    while (at < samples.size()) {
        std::size_t length = samples.size() - at;
        if (pieceCount > 0)
            length = std::min<std::size_t>(length, 1 + pieces[piece++ % pieceCount] * 37u);
        receiver.Feed(samples.data() + at, length, 1, listened.received);
        noteRate();
        at += length;
    }
    receiver.Finish(listened.received);
    noteRate();
    listened.characters = receiver.Characters();
    listened.framingErrors = receiver.FramingErrors();
    return listened;
}

void live(int rate, TtyBitRate bits, const std::vector<std::int16_t> &sound, const std::uint8_t *pieces,
          std::size_t pieceCount)
{
    const Listened whole = listen(rate, bits, sound, nullptr, 0);
    const Listened cut = listen(rate, bits, sound, pieces, pieceCount);
    FUZZ_CHECK(whole.received.text == cut.received.text && whole.received.at == cut.received.at,
               "live: %lld characters printed whole, %lld in pieces",
               static_cast<long long>(whole.received.text.size()), static_cast<long long>(cut.received.text.size()));
    const double wholeRate = whole.rates.empty() ? 0.0 : whole.rates.back();
    const double cutRate = cut.rates.empty() ? 0.0 : cut.rates.back();
    FUZZ_CHECK(wholeRate == cutRate, "live: found %g bit/s last whole, %g in pieces", wholeRate, cutRate);
    FUZZ_CHECK(whole.characters == cut.characters && whole.framingErrors == cut.framingErrors,
               "live: %d characters whole, %d in pieces", whole.characters, cut.characters);
    FUZZ_CHECK(whole.received.at.size() == static_cast<std::size_t>(whole.received.text.size()),
               "live: %zu sample positions for %lld characters", whole.received.at.size(),
               static_cast<long long>(whole.received.text.size()));
    FUZZ_CHECK(whole.received.text.size() <= whole.characters, "live: %lld characters printed from %d codes",
               static_cast<long long>(whole.received.text.size()), whole.characters);
    for (const std::int64_t start : whole.received.at)
        FUZZ_CHECK(start >= 0 && start < static_cast<std::int64_t>(sound.size()), "live: a character starts at %lld",
                   static_cast<long long>(start));
}

void samples(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return;
    const TtyBitRate bits = bitRate(data[0]);
    const int rate = TtyDemodulator::kLowestRate + (data[1] | data[2] << 8) * 2;
    data += 3;
    size -= 3;
    // The last bytes, up to 8, say how to cut the sound into pieces.
    const std::size_t pieceCount = std::min<std::size_t>(size % 9, size);
    const std::uint8_t *pieces = data + size - pieceCount;
    std::vector<float> sound((size - pieceCount) / 2);
    std::vector<std::int16_t> sound16(sound.size());
    for (std::size_t i = 0; i < sound.size(); ++i) {
        std::memcpy(&sound16[i], data + 2 * i, 2);
        sound[i] = static_cast<float>(sound16[i]) / 32768.0f;
    }
    const Heard heardWhole = hear(rate, bits, sound, nullptr, 0);
    const Heard heardCut = hear(rate, bits, sound, pieces, pieceCount);
    // 16-bit samples are heard exactly as their floats are.
    const Heard heardCut16 = hear(rate, bits, sound16, pieces, pieceCount);
    const auto &whole = heardWhole.frames, &cut = heardCut.frames, &cut16 = heardCut16.frames;
    FUZZ_CHECK(heardWhole.bitsPerSecond == heardCut.bitsPerSecond
                   && heardWhole.bitsPerSecond == heardCut16.bitsPerSecond,
               "heard at %g bit/s at once, %g in pieces, %g from 16-bit samples", heardWhole.bitsPerSecond,
               heardCut.bitsPerSecond, heardCut16.bitsPerSecond);
    const double fixed = bits == TtyBitRate::Us45 ? 45.45 : bits == TtyBitRate::Fifty ? 50.0 : 0.0;
    if (fixed > 0)
        FUZZ_CHECK(heardWhole.bitsPerSecond == fixed, "fixed at %g bit/s, heard at %g", fixed,
                   heardWhole.bitsPerSecond);
    else
        FUZZ_CHECK((heardWhole.bitsPerSecond == 45.45 || heardWhole.bitsPerSecond == 50.0) == !whole.empty(),
                   "%zu characters heard at %g bit/s", whole.size(), heardWhole.bitsPerSecond);
    FUZZ_CHECK(whole.size() == cut.size(), "%zu characters at once, %zu in pieces", whole.size(), cut.size());
    FUZZ_CHECK(whole.size() == cut16.size(), "%zu characters from floats, %zu from 16-bit samples", whole.size(),
               cut16.size());
    std::int64_t last = -1;
    BaudotText printer;
    QString text;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(whole[i].code < 32, "code %u", unsigned(whole[i].code));
        FUZZ_CHECK(whole[i].code == cut[i].code && whole[i].framingError == cut[i].framingError
                       && whole[i].startSample == cut[i].startSample,
                   "character %zu differs when fed in pieces", i);
        FUZZ_CHECK(whole[i].code == cut16[i].code && whole[i].framingError == cut16[i].framingError
                       && whole[i].startSample == cut16[i].startSample,
                   "character %zu differs when fed as 16-bit samples", i);
        FUZZ_CHECK(whole[i].startSample > last && whole[i].startSample < static_cast<std::int64_t>(sound.size()),
                   "character %zu starts at %lld after %lld", i, static_cast<long long>(whole[i].startSample),
                   static_cast<long long>(last));
        last = whole[i].startSample;
        printer.Receive(whole[i].code, text);
    }
    printer.Finish(text);
    FUZZ_CHECK(text.size() <= static_cast<qsizetype>(whole.size()), "%lld characters printed from %zu codes",
               static_cast<long long>(text.size()), whole.size());
    live(rate, bits, sound16, pieces, pieceCount);
}

void file(TtyBitRate bits, const std::uint8_t *data, std::size_t size)
{
    static MemoryFile source;
    source.assign(data, size);
    QString pieces;
    double share = 0;
    TtyReadCallbacks callbacks;
    callbacks.text = [&](const QString &piece) { pieces += piece; };
    callbacks.progress = [&](double now) {
        FUZZ_CHECK(now >= share && now <= 1.0, "progress %f after %f", now, share);
        share = now;
        return true;
    };
    const TtyReading reading = ReadTtyRecording(QString::fromStdString(source.path()), callbacks, {bits});
    FUZZ_CHECK(reading.text == pieces, "the text reported is not the text handed out");
    FUZZ_CHECK(reading.framingErrors <= reading.characters, "%d garbled of %d", reading.framingErrors,
               reading.characters);
    FUZZ_CHECK((reading.bitsPerSecond == 45.45 || reading.bitsPerSecond == 50.0) == (reading.characters > 0),
               "%d characters heard at %g bit/s", reading.characters, reading.bitsPerSecond);
    if (reading.status == TtyReadStatus::NoCarrier)
        FUZZ_CHECK(reading.characters == 0 && reading.text.isEmpty(), "no carrier, yet %d characters",
                   reading.characters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        file(bitRate(data[0]), data + 1, size - 1);
    else
        samples(data, size);
    return 0;
}
