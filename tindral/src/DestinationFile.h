// A created file written through one buffer: libsndfile writes each copy's samples by a system call
// of its own, and joining thousands of short files would be dominated by them.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tindral {

class DestinationFile {
public:
    // Small enough that memory does not grow with what is joined, large enough for few writes.
    static constexpr size_t kBufferBytes = size_t{256} * 1024;
    // How much written sound the disk is asked to start on at a time.
    static constexpr uint64_t kStartWritingBytes = uint64_t{4} << 20;

    // Does not take ownership of `fd`. Unbuffered, every write goes straight to the file. No write
    // reaches past `largestSize` bytes: it fails with EFBIG instead. Check `ok()`: the buffer may not
    // have been allocated.
    DestinationFile(int fd, bool buffered, uint64_t largestSize);
    DestinationFile(const DestinationFile &) = delete;
    DestinationFile &operator=(const DestinationFile &) = delete;

    bool ok() const { return m_buffer != nullptr || !m_buffered; }

    uint64_t position() const { return m_position; }
    // The length of the file on disk once the buffer is written out.
    uint64_t size() const { return m_size; }

    // Writes out what is buffered; false when that fails. A failed write is never retried: its
    // bytes are lost, and the length libsndfile is told is then the file's real one, so the header
    // it writes last describes only the sound that is on disk.
    bool Flush();
    // The errno of the first write that failed, or 0: the file is then incomplete.
    int error() const { return m_error; }

    // libsndfile writes the file through these, with the DestinationFile as user data.
    static SF_VIRTUAL_IO *VirtualIo();

private:
    // Bytes written; after a failure fewer than `count`, with m_error set and m_size the real length.
    size_t PWrite(const unsigned char *data, size_t count, uint64_t offset);
    sf_count_t Write(const void *data, sf_count_t count);
    sf_count_t Read(void *out, sf_count_t count);

    static sf_count_t GetLength(void *self);
    static sf_count_t Seek(sf_count_t offset, int whence, void *self);
    static sf_count_t ReadCallback(void *out, sf_count_t count, void *self);
    static sf_count_t WriteCallback(const void *data, sf_count_t count, void *self);
    static sf_count_t Tell(void *self);

    int m_fd;
    bool m_buffered;
    uint64_t m_largestSize;
    int m_error = 0;
    uint64_t m_size = 0; // the file is created empty
    uint64_t m_position = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
    uint64_t m_bufferStart = 0;
    size_t m_bufferBytes = 0;
    uint64_t m_startedUpTo = 0; // the disk was asked to start on the bytes before
};

} // namespace tindral
