#include "SourceFile.h"

#include "VirtualSeek.h"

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

unsigned char *TakeBuffer() {
  if (unsigned char *spare = g_spareBuffer.exchange(nullptr)) return spare;
  return new (std::nothrow) unsigned char[SourceFile::kBufferBytes];
}

}  // namespace

SourceFile::SourceFile(int fd) : fd_(fd), buffer_(TakeBuffer()) {}

const char *SourceFile::Start() {
  ssize_t got;
  do {
    got = pread(fd_, buffer_.get(), kBufferBytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::strerror(errno);
  bufferStart_ = 0;
  bufferBytes_ = static_cast<size_t>(got);
  if (bufferBytes_ < kBufferBytes) {
    size_ = bufferBytes_;  // a regular file reads short only at its end
    // Read whole: every later read is served from the buffer, so the descriptor is given back at
    // once. A source kept open for a later naming then holds none.
    Close();
    return nullptr;
  }
  struct stat status;
  if (fstat(fd_, &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  size_ = static_cast<uint64_t>(status.st_size);
  return nullptr;
}

SourceFile::~SourceFile() {
  Close();
  unsigned char *expected = nullptr;
  if (buffer_ != nullptr && g_spareBuffer.compare_exchange_strong(expected, buffer_.get())) buffer_.release();
}

bool SourceFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

bool SourceFile::ReadAt(uint64_t offset, void *out, size_t count) {
  position_ = offset;
  return Read(out, static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
}

size_t SourceFile::PRead(void *out, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd_, static_cast<unsigned char *>(out) + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool SourceFile::Fill(uint64_t offset) {
  bufferStart_ = offset;
  // Never ask past the end: a short file is then read by one call, without a second one finding EOF.
  bufferBytes_ = PRead(buffer_.get(), static_cast<size_t>(std::min<uint64_t>(kBufferBytes, size_ - offset)), offset);
  return bufferBytes_ > 0;
}

sf_count_t SourceFile::Read(void *out, sf_count_t count) {
  auto *dest = static_cast<unsigned char *>(out);
  sf_count_t total = 0;
  while (count > 0 && position_ < size_) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferBytes_) {
      const size_t at = static_cast<size_t>(position_ - bufferStart_);
      const size_t n = std::min(static_cast<size_t>(count), bufferBytes_ - at);
      std::memcpy(dest + total, buffer_.get() + at, n);
      position_ += n;
      total += static_cast<sf_count_t>(n);
      count -= static_cast<sf_count_t>(n);
    } else if (static_cast<size_t>(count) >= kBufferBytes) {
      // Large reads of sound data go straight to the caller.
      const size_t got = PRead(dest + total, static_cast<size_t>(std::min<uint64_t>(count, size_ - position_)), position_);
      if (got == 0) break;
      position_ += got;
      total += static_cast<sf_count_t>(got);
      count -= static_cast<sf_count_t>(got);
    } else if (!Fill(position_)) {
      break;
    }
  }
  return total;
}

SF_VIRTUAL_IO *SourceFile::VirtualIo() {
  static SF_VIRTUAL_IO io{GetLength, Seek, ReadCallback, Write, Tell};
  return &io;
}

sf_count_t SourceFile::GetLength(void *self) { return static_cast<sf_count_t>(static_cast<SourceFile *>(self)->size_); }

sf_count_t SourceFile::Seek(sf_count_t offset, int whence, void *self) {
  auto *file = static_cast<SourceFile *>(self);
  return VirtualSeek(file->position_, file->size_, offset, whence);
}

sf_count_t SourceFile::ReadCallback(void *out, sf_count_t count, void *self) {
  return static_cast<SourceFile *>(self)->Read(out, count);
}

sf_count_t SourceFile::Write(const void *, sf_count_t, void *) { return 0; }  // sources are read only

sf_count_t SourceFile::Tell(void *self) { return static_cast<sf_count_t>(static_cast<SourceFile *>(self)->position_); }

}  // namespace tindral
