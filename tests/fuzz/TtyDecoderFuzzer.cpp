// Any bytes to the TTY decoder, in two ways chosen by the first byte:
//  - even: samples (16-bit, the next two bytes choosing the rate), fed to the demodulator in pieces
//    whose sizes come from the input. Whatever the samples, every code has five bits, characters
//    come in order from within the sound, and feeding in pieces hears exactly what feeding all at
//    once hears, and 16-bit samples hear what their floats (value / 32768) hear.
//  - odd: the rest as a sound file for the reader. Whatever the bytes, it ends with a status, the
//    text it reports is the text it handed out piece by piece, and progress never goes back.
#include "FuzzCheck.h"
#include "MemoryFile.h"

#include "BaudotText.h"
#include "TtyDemodulator.h"
#include "TtyRecordingReader.h"

#include <cstring>
#include <vector>

namespace {

template <typename Sample>
std::vector<TtyDemodulator::Frame> hear(int rate, const std::vector<Sample> &samples, const std::uint8_t *pieces,
                                       std::size_t pieceCount)
{
    TtyDemodulator demodulator(rate);
    std::vector<TtyDemodulator::Frame> frames;
    std::size_t at = 0, piece = 0;
    while (at < samples.size()) {
        std::size_t length = samples.size() - at;
        if (pieceCount > 0)
            length = std::min<std::size_t>(length, 1 + pieces[piece++ % pieceCount] * 37u);
        demodulator.Feed(samples.data() + at, length, 1, frames);
        at += length;
    }
    return frames;
}

void samples(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return;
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
        sound[i] = sound16[i] / 32768.0f;
    }
    const auto whole = hear(rate, sound, nullptr, 0);
    const auto cut = hear(rate, sound, pieces, pieceCount);
    // 16-bit samples are heard exactly as their floats are.
    const auto cut16 = hear(rate, sound16, pieces, pieceCount);
    FUZZ_CHECK(whole.size() == cut.size(), "%zu characters at once, %zu in pieces", whole.size(), cut.size());
    FUZZ_CHECK(whole.size() == cut16.size(), "%zu characters from floats, %zu from 16-bit samples", whole.size(),
               cut16.size());
    std::int64_t last = -1;
    BaudotText printer;
    QString text;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(whole[i].code < 32, "code %u", unsigned(whole[i].code));
        FUZZ_CHECK(whole[i].code == cut[i].code && whole[i].framingError == cut[i].framingError &&
                       whole[i].startSample == cut[i].startSample,
                   "character %zu differs when fed in pieces", i);
        FUZZ_CHECK(whole[i].code == cut16[i].code && whole[i].framingError == cut16[i].framingError &&
                       whole[i].startSample == cut16[i].startSample,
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
}

void file(const std::uint8_t *data, std::size_t size)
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
    const TtyReading reading = ReadTtyRecording(QString::fromStdString(source.path()), callbacks);
    FUZZ_CHECK(reading.text == pieces, "the text reported is not the text handed out");
    FUZZ_CHECK(reading.framingErrors <= reading.characters, "%d garbled of %d", reading.framingErrors, reading.characters);
    if (reading.status == TtyReadStatus::NoCarrier)
        FUZZ_CHECK(reading.characters == 0 && reading.text.isEmpty(), "no carrier, yet %d characters", reading.characters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        file(data + 1, size - 1);
    else
        samples(data, size);
    return 0;
}
