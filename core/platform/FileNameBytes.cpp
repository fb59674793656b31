/*
 * Converts file names between raw bytes and QString without loss. One direction walks the bytes,
 * decoding each well-formed UTF-8 sequence and escaping a single byte where none starts; the other
 * writes runs of ordinary text as UTF-8 and turns each escape back into its byte. Both rely on the
 * same escape base.
 */
#include "platform/FileNameBytes.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when none does there.
// Overlong forms, encoded surrogates and code points above U+10FFFF are not well formed.
qsizetype wellFormedLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    const qsizetype left = bytes.size() - at;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(byte(1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !isContinuation(byte(1)) || !isContinuation(byte(2)))
            return 0;
        // ED B2 80 would decode to U+DC80, the escape for byte 80, and come back as one byte;
        // refused here, its three bytes are escaped singly and survive.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !isContinuation(byte(1)) || !isContinuation(byte(2)) || !isContinuation(byte(3)))
            return 0;
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString FileNameFromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = wellFormedLength(bytes, at);
        if (length == 0) {
            name.append(QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
            continue;
        }
        name.append(QString::fromUtf8(bytes.sliced(at, length)));
        at += length;
    }
    return name;
}

QByteArray FileNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype plainFrom = 0;
    const auto flushPlain = [&](qsizetype to) {
        if (to > plainFrom)
            bytes.append(QStringView(name).sliced(plainFrom, to - plainFrom).toUtf8());
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, and
        // its second unit must not become byte 80.
        const bool paired = i > 0 && QChar::isHighSurrogate(name[i - 1].unicode());
        if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF && !paired) {
            // The text before the escape goes out first, to keep the bytes in order.
            flushPlain(i);
            bytes.append(static_cast<char>(unit - kEscapeBase));
            plainFrom = i + 1;
        }
    }
    flushPlain(name.size());
    return bytes;
}
