// A source file read through one buffer: the layout check and libsndfile share it.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tindral {

// libsndfile reads a WAV header a few bytes at a time, each a system call of its own; joining many
// short prompt files is then dominated by them. Served from one buffer, a short file costs a
// single read. The buffer has a fixed size, so memory does not grow with the file.
class SourceFile {
public:
    static constexpr size_t kBufferBytes = size_t{64} * 1024;

    // Takes ownership of `fd` (-1 for none). Check `ok()`: the buffer may not have been allocated.
    explicit SourceFile(int fd);
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    bool ok() const { return m_buffer != nullptr; }

    // Reads the start of the file and learns its size. A file shorter than the buffer is read whole by
    // this one call, its size needs no fstat, and its descriptor is closed at once. Empty on success,
    // else why the file cannot be read.
    std::string Start();
    uint64_t size() const { return m_size; }

    // In place of Start, for a file without a descriptor: serves the `size` bytes of a short file
    // (below kBufferBytes) read before, where they are: they must outlive this SourceFile. A join
    // names the same few prompts thousands of times, and copying each one again costs as much as
    // writing it.
    void Hold(const unsigned char *bytes, size_t size);

    // Reads exactly `count` bytes at `offset`; false when the file holds fewer.
    bool ReadAt(uint64_t offset, void *out, size_t count);

    void Rewind() { m_position = 0; }

    // The whole file when one read took all of it (a short file), else null.
    const unsigned char *WholeFile() const
    {
        return m_size < kBufferBytes && m_bufferStart == 0 && m_bufferBytes == m_size ? Buffered() : nullptr;
    }

    // Closes the descriptor; false (errno set) when that fails.
    bool Close();

    // libsndfile reads the file through these, with the SourceFile as user data.
    static SF_VIRTUAL_IO *VirtualIo();

private:
    // What the buffer holds: the held bytes, or what was read into the buffer.
    const unsigned char *Buffered() const { return m_held != nullptr ? m_held : m_buffer.get(); }
    sf_count_t Read(void *out, sf_count_t count);
    bool Fill(uint64_t offset);
    size_t PRead(void *out, size_t count, uint64_t offset);

    static sf_count_t GetLength(void *self);
    static sf_count_t Seek(sf_count_t offset, int whence, void *self);
    static sf_count_t ReadCallback(void *out, sf_count_t count, void *self);
    static sf_count_t Write(const void *, sf_count_t, void *);
    static sf_count_t Tell(void *self);

    int m_fd;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
    const unsigned char *m_held = nullptr; // see Hold
    uint64_t m_bufferStart = 0;
    size_t m_bufferBytes = 0;
};

} // namespace tindral
