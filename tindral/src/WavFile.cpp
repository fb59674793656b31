// Opening, creating and closing WAV files, and resolving file handles.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "Mortise/Trace.h"
#include "RiffLayout.h"
#include "SourceFile.h"
#include "WavHandles.h"

namespace tindral {
namespace {

bool IsWavContainer(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      return true;
    default:
      return false;
  }
}

WAV_FILE *NewFileRecord(SNDFILE *sndfile, int fd, const SF_INFO &info, bool writable, const char *path) {
  auto *file = new (std::nothrow) WAV_FILE{};
  char *pathCopy = strdup(path);
  if (file == nullptr || pathCopy == nullptr) {
    delete file;
    std::free(pathCopy);
    TracePrintf(nullptr, 3, "tindral: out of memory opening %s\n", path);
    return nullptr;
  }
  file->tag = kFileTag;
  file->sndfile = sndfile;
  file->fd = fd;
  file->info = info;
  file->writable = writable;
  file->path = pathCopy;
  return file;
}

void CloseQuietly(SNDFILE *sndfile, int fd) {
  if (sndfile != nullptr) sf_close(sndfile);
  if (fd >= 0) close(fd);
}

HWAVFILE OpenForReading(const char *path) {
  // Non-blocking, so that a FIFO named as a source fails instead of waiting for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    TracePrintf(nullptr, 3, "tindral: cannot open %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<SourceFile> source(new (std::nothrow) SourceFile(fd));
  if (source == nullptr || !source->ok()) {
    if (source == nullptr) close(fd);
    TracePrintf(nullptr, 3, "tindral: out of memory opening %s\n", path);
    return nullptr;
  }
  if (const char *why = source->Start(); why != nullptr) {
    TracePrintf(nullptr, 3, "tindral: cannot read %s: %s\n", path, why);
    return nullptr;
  }
  char reason[256];
  if (!CheckRiffLayout(*source, reason, sizeof reason)) {
    TracePrintf(nullptr, 3, "tindral: %s: %s\n", path, reason);
    return nullptr;
  }
  SF_INFO info{};
  source->Rewind();
  SNDFILE *sndfile = sf_open_virtual(SourceFile::VirtualIo(), SFM_READ, &info, source.get());
  if (sndfile == nullptr) {
    TracePrintf(nullptr, 3, "tindral: %s: %s\n", path, sf_strerror(nullptr));
    return nullptr;
  }
  if (!IsWavContainer(info.format)) {
    TracePrintf(nullptr, 3, "tindral: %s is not a WAV file\n", path);
    sf_close(sndfile);
    return nullptr;
  }
  WAV_FILE *file = NewFileRecord(sndfile, -1, info, false, path);
  if (file == nullptr) {
    sf_close(sndfile);
    return nullptr;
  }
  file->source = source.release();
  return file;
}

HWAVFILE Create(const char *path, HWAVFORMAT hFormat) {
  if (hFormat == nullptr || hFormat->tag != kFormatTag) {
    TracePrintf(nullptr, 3, "tindral: cannot create %s: no valid format given\n", path);
    return nullptr;
  }
  SF_INFO info{};
  info.format = hFormat->format;
  info.samplerate = hFormat->samplerate;
  info.channels = hFormat->channels;
  if (!sf_format_check(&info)) {
    TracePrintf(nullptr, 3, "tindral: cannot create %s: libsndfile cannot write %s WAV files (%d channels, %d Hz)\n",
                path, EncodingName(info.format), info.channels, info.samplerate);
    return nullptr;
  }
  // Non-blocking, so that a FIFO without a reader fails instead of waiting for one forever; the
  // writes themselves block as usual.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    TracePrintf(nullptr, 3, "tindral: cannot create %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SNDFILE *sndfile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (sndfile == nullptr) {
    TracePrintf(nullptr, 3, "tindral: cannot create %s: %s\n", path, sf_strerror(nullptr));
    close(fd);
    return nullptr;
  }
  // Float sound written into an integer encoding is clipped at full scale instead of wrapping round.
  sf_command(sndfile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  WAV_FILE *file = NewFileRecord(sndfile, fd, info, true, path);
  if (file == nullptr) CloseQuietly(sndfile, fd);
  return file;
}

}  // namespace

WAV_FILE *FileFromHandle(HWAVFILE hFile, const char *lpszOperation) {
  if (hFile == nullptr || hFile->tag != kFileTag) {
    TracePrintf(nullptr, 3, "tindral: %s: not an open WAV file handle\n", lpszOperation);
    return nullptr;
  }
  return hFile;
}

}  // namespace tindral

using namespace tindral;

extern "C" HWAVFILE WavOpen(uint32_t dwVersion, void * /*hInst*/, const char *lpszFileName, HWAVFORMAT hFormat,
                            intptr_t /*reserved1*/, intptr_t /*reserved2*/, int nMode) {
  if (dwVersion != WAV_VERSION) {
    TracePrintf(nullptr, 3, "tindral: WavOpen: interface version %u is not %u\n", dwVersion, WAV_VERSION);
    return nullptr;
  }
  if (lpszFileName == nullptr) {
    TracePrintf(nullptr, 3, "tindral: WavOpen: no file name\n");
    return nullptr;
  }
  switch (nMode) {
    case WAV_MODE_READ:
      return OpenForReading(lpszFileName);
    case WAV_MODE_CREATE:
      return Create(lpszFileName, hFormat);
    default:
      TracePrintf(nullptr, 3, "tindral: WavOpen: mode %d is not supported\n", nMode);
      return nullptr;
  }
}

extern "C" int WavClose(HWAVFILE hFile) {
  WAV_FILE *file = FileFromHandle(hFile, "WavClose");
  if (file == nullptr) return -1;
  int result = 0;
  if (file->writable) {
    // Write the final header now, so a failure to do so (disk full) is seen and reported.
    sf_command(file->sndfile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (sf_error(file->sndfile) != SF_ERR_NO_ERROR) {
      TracePrintf(nullptr, 3, "tindral: %s is incomplete: %s\n", file->path, sf_strerror(file->sndfile));
      result = -1;
    }
  }
  if (int error = sf_close(file->sndfile); error != 0) {
    TracePrintf(nullptr, 3, "tindral: closing %s: %s\n", file->path, sf_error_number(error));
    result = -1;
  }
  const bool closed = file->source != nullptr ? file->source->Close() : close(file->fd) == 0;
  if (!closed) {
    TracePrintf(nullptr, 3, "tindral: closing %s: %s\n", file->path, std::strerror(errno));
    result = -1;
  }
  delete file->source;
  file->tag = 0;
  std::free(file->path);
  ::operator delete(file->buffer);
  delete file;
  return result;
}
