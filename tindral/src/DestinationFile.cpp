#include "DestinationFile.h"

#include "VirtualSeek.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace tindral {

// A failed allocation gives a null buffer, which ok() reports, instead of an exception.
DestinationFile::DestinationFile(int fd, bool buffered, uint64_t largestSize)
    : m_fd(fd)
    , m_buffered(buffered)
    , m_largestSize(largestSize)
    , m_buffer(buffered ? new (std::nothrow) unsigned char[kBufferBytes] : nullptr)
{
}

size_t DestinationFile::PWrite(const unsigned char *data, size_t count, uint64_t offset)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t put = pwrite(m_fd, data + done, count - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is recorded as ENOSPC; carrying on instead could loop
        // forever.
        if (put <= 0) {
            if (m_error == 0)
                m_error = put < 0 ? errno : ENOSPC;
            // m_size may count bytes that were only buffered until now, so the real length is
            // fetched again.
            struct stat status;
            if (fstat(m_fd, &status) == 0)
                m_size = static_cast<uint64_t>(status.st_size);
            break;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}

bool DestinationFile::Flush()
{
    const size_t count = m_bufferBytes;
    m_bufferBytes = 0;
    const bool whole = PWrite(m_buffer.get(), count, m_bufferStart) == count;
    // The disk starts on what is written while the rest is still being joined, so that a flush to
    // disk at the end has little left to wait for. Only a hint: where it cannot be given (not a
    // regular file) nothing changes.
    const uint64_t end = m_bufferStart + count;
    if (whole && end - m_startedUpTo >= kStartWritingBytes) {
        sync_file_range(m_fd, static_cast<off_t>(m_startedUpTo), static_cast<off_t>(end - m_startedUpTo),
                        SYNC_FILE_RANGE_WRITE);
        m_startedUpTo = end;
    }
    return whole;
}

sf_count_t DestinationFile::Write(const void *data, sf_count_t count)
{
    if (count <= 0)
        return 0;
    const auto *bytes = static_cast<const unsigned char *>(data);
    const auto n = static_cast<size_t>(count);
    // Past what the file's header can describe, the sizes in it would wrap round: nothing goes there.
    if (m_position > m_largestSize || n > m_largestSize - m_position) {
        if (m_error == 0)
            m_error = EFBIG;
        return 0;
    }
    // Buffered writes always end at the buffer's end; a write anywhere else (the header, rewritten
    // at the start) first sends the buffer out, so the later write still wins.
    if (m_bufferBytes > 0 && (m_position != m_bufferStart + m_bufferBytes || n > kBufferBytes - m_bufferBytes)) {
        // With 200 KiB pending, appending 100 KiB exceeds the 56 KiB left: the 200 KiB go out and
        // the 100 KiB start a new buffer.
        if (!Flush())
            return 0;
    }
    size_t done = n;
    // A write this large skips the buffer, which the check above has already emptied, so file
    // order is kept.
    if (!m_buffered || n >= kBufferBytes) {
        done = PWrite(bytes, n, m_position);
    } else {
        if (m_bufferBytes == 0)
            m_bufferStart = m_position;
        std::memcpy(m_buffer.get() + m_bufferBytes, bytes, n);
        m_bufferBytes += n;
    }
    m_position += done;
    // Rewriting the header at the start moves m_position back, and the maximum keeps the length
    // from shrinking with it.
    m_size = std::max(m_size, m_position);
    return static_cast<sf_count_t>(done);
}

sf_count_t DestinationFile::Read(void *out, sf_count_t count)
{
    if (count <= 0 || !Flush())
        return 0;
    auto *dest = static_cast<unsigned char *>(out);
    sf_count_t total = 0;
    while (total < count) {
        const ssize_t got =
            pread(m_fd, dest + total, static_cast<size_t>(count - total), static_cast<off_t>(m_position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        m_position += static_cast<uint64_t>(got);
        total += got;
    }
    return total;
}

SF_VIRTUAL_IO *DestinationFile::VirtualIo()
{
    static SF_VIRTUAL_IO io{GetLength, Seek, ReadCallback, WriteCallback, Tell};
    return &io;
}

sf_count_t DestinationFile::GetLength(void *self)
{
    // The header is computed from the length: it must count only what really reached the file.
    auto *file = static_cast<DestinationFile *>(self);
    file->Flush();
    return static_cast<sf_count_t>(file->m_size);
}

sf_count_t DestinationFile::Seek(sf_count_t offset, int whence, void *self)
{
    auto *file = static_cast<DestinationFile *>(self);
    // m_size includes pending bytes, so seeking needs no flush; a later write elsewhere triggers
    // it.
    return VirtualSeek(file->m_position, file->m_size, offset, whence);
}

sf_count_t DestinationFile::ReadCallback(void *out, sf_count_t count, void *self)
{
    return static_cast<DestinationFile *>(self)->Read(out, count);
}

sf_count_t DestinationFile::WriteCallback(const void *data, sf_count_t count, void *self)
{
    return static_cast<DestinationFile *>(self)->Write(data, count);
}

sf_count_t DestinationFile::Tell(void *self)
{
    return static_cast<sf_count_t>(static_cast<DestinationFile *>(self)->m_position);
}

} // namespace tindral
