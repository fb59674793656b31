/*
 * Serves reads of a file from one 64 KiB buffer, by position, for direct callers and for
 * libsndfile through a table of callbacks. Either Start or Hold has to come first, as they set the
 * size and the buffered range that Read works from. Read then takes what it can from the buffer,
 * refills it for small requests and bypasses it for large ones. Direct reads and the callbacks
 * share one position, so a caller that used ReadAt must rewind before a decoder starts.
 */
#include "SourceFile.h"

#include "VirtualSeek.h"

#include "Mortise/ErrorText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace tindral {

namespace {

    // Sources are opened one after another: one spare buffer saves allocating a new one for each.
    std::atomic<unsigned char *> g_spareBuffer{nullptr};

    unsigned char *TakeBuffer()
    {
        // The exchange takes the pointer and leaves null in one step, so two threads cannot get
        // the same buffer.
        if (unsigned char *spare = g_spareBuffer.exchange(nullptr))
            return spare;
        return new (std::nothrow) unsigned char[SourceFile::kBufferBytes];
    }

} // namespace

SourceFile::SourceFile(int fd)
    : m_fd(fd)
    , m_buffer(TakeBuffer())
{
}

std::string SourceFile::Start()
{
    ssize_t got;
    do {
        got = pread(m_fd, m_buffer.get(), kBufferBytes, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return mortise::ErrorText(errno);
    m_bufferStart = 0;
    m_bufferBytes = static_cast<size_t>(got);
    if (m_bufferBytes < kBufferBytes) {
        m_size = m_bufferBytes; // a regular file reads short only at its end
        // Read whole: every later read is served from the buffer, so the descriptor is given back at
        // once, and an open short source holds none.
        Close();
        return {};
    }
    // A full buffer does not tell the length: a file of exactly 65536 bytes comes here too and
    // keeps its descriptor.
    struct stat status;
    if (fstat(m_fd, &status) != 0)
        return mortise::ErrorText(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    m_size = static_cast<uint64_t>(status.st_size);
    return {};
}

void SourceFile::Hold(const unsigned char *bytes, size_t size)
{
    // Staying below kBufferBytes lets WholeFile recognise the held bytes as a complete file.
    m_size = std::min(size, kBufferBytes - 1);
    m_held = bytes;
    m_bufferStart = 0;
    m_bufferBytes = static_cast<size_t>(m_size);
    m_position = 0;
}

SourceFile::~SourceFile()
{
    Close();
    unsigned char *expected = nullptr;
    // The buffer is kept only if the spare slot is empty; otherwise m_buffer still owns it and
    // frees it.
    if (m_buffer != nullptr && g_spareBuffer.compare_exchange_strong(expected, m_buffer.get()))
        m_buffer.release();
}

bool SourceFile::Close()
{
    if (m_fd < 0)
        return true;
    const int fd = m_fd;
    // Cleared before closing, so a second call, such as the destructor's, does not close a
    // descriptor number that has been reused.
    m_fd = -1;
    return close(fd) == 0;
}

bool SourceFile::ReadAt(uint64_t offset, void *out, size_t count)
{
    m_position = offset;
    return Read(out, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
}

size_t SourceFile::PRead(void *out, size_t count, uint64_t offset)
{
    // Repeats after partial reads; a result below `count` means end of file or an error, which the
    // caller cannot tell apart.
    size_t done = 0;
    while (done < count) {
        ssize_t got =
            pread(m_fd, static_cast<unsigned char *>(out) + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool SourceFile::Fill(uint64_t offset)
{
    // Buffered() prefers held bytes, so they must be dropped before the buffer's new content can
    // be seen.
    m_held = nullptr;
    m_bufferStart = offset;
    // Never ask past the end: a short file is then read by one call, without a second one finding EOF.
    m_bufferBytes =
        PRead(m_buffer.get(), static_cast<size_t>(std::min<uint64_t>(kBufferBytes, m_size - offset)), offset);
    return m_bufferBytes > 0;
}

sf_count_t SourceFile::Read(void *out, sf_count_t count)
{
    auto *dest = static_cast<unsigned char *>(out);
    sf_count_t total = 0;
    // This bound also keeps `m_size - offset` in Fill from wrapping below zero.
    while (count > 0 && m_position < m_size) {
        // One request may span both sources: 100 bytes at 65500 of a 200000-byte file take 36 from
        // the first buffer, then Fill(65536) supplies the other 64.
        if (m_position >= m_bufferStart && m_position < m_bufferStart + m_bufferBytes) {
            const size_t at = static_cast<size_t>(m_position - m_bufferStart);
            const size_t n = std::min(static_cast<size_t>(count), m_bufferBytes - at);
            std::memcpy(dest + total, Buffered() + at, n);
            m_position += n;
            total += static_cast<sf_count_t>(n);
            count -= static_cast<sf_count_t>(n);
        } else if (static_cast<size_t>(count) >= kBufferBytes) {
            // Large reads of sound data go straight to the caller.
            const size_t got =
                PRead(dest + total, static_cast<size_t>(std::min<uint64_t>(count, m_size - m_position)), m_position);
            if (got == 0)
                break;
            m_position += got;
            total += static_cast<sf_count_t>(got);
            count -= static_cast<sf_count_t>(got);
        } else if (!Fill(m_position)) {
            break;
        }
    }
    return total;
}

SF_VIRTUAL_IO *SourceFile::VirtualIo()
{
    static SF_VIRTUAL_IO io{GetLength, Seek, ReadCallback, Write, Tell};
    return &io;
}

sf_count_t SourceFile::GetLength(void *self)
{
    return static_cast<sf_count_t>(static_cast<SourceFile *>(self)->m_size);
}

sf_count_t SourceFile::Seek(sf_count_t offset, int whence, void *self)
{
    auto *file = static_cast<SourceFile *>(self);
    // The position may land past the end; Read then returns 0.
    return VirtualSeek(file->m_position, file->m_size, offset, whence);
}

sf_count_t SourceFile::ReadCallback(void *out, sf_count_t count, void *self)
{
    return static_cast<SourceFile *>(self)->Read(out, count);
}

sf_count_t SourceFile::Write(const void *, sf_count_t, void *)
{
    return 0;
} // sources are read only

sf_count_t SourceFile::Tell(void *self)
{
    return static_cast<sf_count_t>(static_cast<SourceFile *>(self)->m_position);
}

} // namespace tindral
