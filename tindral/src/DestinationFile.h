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
  static constexpr size_t kBufferBytes = 256 * 1024;

  // Does not take ownership of `fd`. Unbuffered, every write goes straight to the file. No write
  // reaches past `largestSize` bytes: it fails with EFBIG instead. Check `ok()`: the buffer may not
  // have been allocated.
  DestinationFile(int fd, bool buffered, uint64_t largestSize);
  DestinationFile(const DestinationFile &) = delete;
  DestinationFile &operator=(const DestinationFile &) = delete;

  bool ok() const { return buffer_ != nullptr || !buffered_; }

  uint64_t position() const { return position_; }
  // The length of the file on disk once the buffer is written out.
  uint64_t size() const { return size_; }

  // Writes out what is buffered; false when that fails. A failed write is never retried: its
  // bytes are lost, and the length libsndfile is told is then the file's real one, so the header
  // it writes last describes only the sound that is on disk.
  bool Flush();
  // The errno of the first write that failed, or 0: the file is then incomplete.
  int error() const { return error_; }

  // libsndfile writes the file through these, with the DestinationFile as user data.
  static SF_VIRTUAL_IO *VirtualIo();

 private:
  // Bytes written; after a failure fewer than `count`, with error_ set and size_ the real length.
  size_t PWrite(const unsigned char *data, size_t count, uint64_t offset);
  sf_count_t Write(const void *data, sf_count_t count);
  sf_count_t Read(void *out, sf_count_t count);

  static sf_count_t GetLength(void *self);
  static sf_count_t Seek(sf_count_t offset, int whence, void *self);
  static sf_count_t ReadCallback(void *out, sf_count_t count, void *self);
  static sf_count_t WriteCallback(const void *data, sf_count_t count, void *self);
  static sf_count_t Tell(void *self);

  int fd_;
  bool buffered_;
  uint64_t largestSize_;
  int error_ = 0;
  uint64_t size_ = 0;  // the file is created empty
  uint64_t position_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  uint64_t bufferStart_ = 0;
  size_t bufferBytes_ = 0;
};

}  // namespace tindral
