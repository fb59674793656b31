#include "DestinationFile.h"

#include "VirtualSeek.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace tindral {

DestinationFile::DestinationFile(int fd, bool buffered, uint64_t largestSize)
    : fd_(fd), buffered_(buffered), largestSize_(largestSize), buffer_(buffered ? new (std::nothrow) unsigned char[kBufferBytes] : nullptr) {}

size_t DestinationFile::PWrite(const unsigned char *data, size_t count, uint64_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = pwrite(fd_, data + done, count - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (error_ == 0) error_ = put < 0 ? errno : ENOSPC;
      struct stat status;
      if (fstat(fd_, &status) == 0) size_ = static_cast<uint64_t>(status.st_size);
      break;
    }
    done += static_cast<size_t>(put);
  }
  return done;
}

bool DestinationFile::Flush() {
  const size_t count = bufferBytes_;
  bufferBytes_ = 0;
  return PWrite(buffer_.get(), count, bufferStart_) == count;
}

sf_count_t DestinationFile::Write(const void *data, sf_count_t count) {
  if (count <= 0) return 0;
  const auto *bytes = static_cast<const unsigned char *>(data);
  const auto n = static_cast<size_t>(count);
  // Past what the file's header can describe, the sizes in it would wrap round: nothing goes there.
  if (position_ > largestSize_ || n > largestSize_ - position_) {
    if (error_ == 0) error_ = EFBIG;
    return 0;
  }
  // Buffered writes always end at the buffer's end; a write anywhere else (the header, rewritten
  // at the start) first sends the buffer out, so the later write still wins.
  if (bufferBytes_ > 0 && (position_ != bufferStart_ + bufferBytes_ || n > kBufferBytes - bufferBytes_)) {
    if (!Flush()) return 0;
  }
  size_t done = n;
  if (!buffered_ || n >= kBufferBytes) {
    done = PWrite(bytes, n, position_);
  } else {
    if (bufferBytes_ == 0) bufferStart_ = position_;
    std::memcpy(buffer_.get() + bufferBytes_, bytes, n);
    bufferBytes_ += n;
  }
  position_ += done;
  size_ = std::max(size_, position_);
  return static_cast<sf_count_t>(done);
}

sf_count_t DestinationFile::Read(void *out, sf_count_t count) {
  if (count <= 0 || !Flush()) return 0;
  auto *dest = static_cast<unsigned char *>(out);
  sf_count_t total = 0;
  while (total < count) {
    const ssize_t got = pread(fd_, dest + total, static_cast<size_t>(count - total), static_cast<off_t>(position_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    position_ += static_cast<uint64_t>(got);
    total += got;
  }
  return total;
}

SF_VIRTUAL_IO *DestinationFile::VirtualIo() {
  static SF_VIRTUAL_IO io{GetLength, Seek, ReadCallback, WriteCallback, Tell};
  return &io;
}

sf_count_t DestinationFile::GetLength(void *self) {
  // The header is computed from the length: it must count only what really reached the file.
  auto *file = static_cast<DestinationFile *>(self);
  file->Flush();
  return static_cast<sf_count_t>(file->size_);
}

sf_count_t DestinationFile::Seek(sf_count_t offset, int whence, void *self) {
  auto *file = static_cast<DestinationFile *>(self);
  return VirtualSeek(file->position_, file->size_, offset, whence);
}

sf_count_t DestinationFile::ReadCallback(void *out, sf_count_t count, void *self) {
  return static_cast<DestinationFile *>(self)->Read(out, count);
}

sf_count_t DestinationFile::WriteCallback(const void *data, sf_count_t count, void *self) {
  return static_cast<DestinationFile *>(self)->Write(data, count);
}

sf_count_t DestinationFile::Tell(void *self) {
  return static_cast<sf_count_t>(static_cast<DestinationFile *>(self)->position_);
}

}  // namespace tindral
