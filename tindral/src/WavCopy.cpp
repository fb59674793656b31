// Appending the sound of one open WAV file to a created one, block by block, with progress reports.
#include <algorithm>
#include <new>

#include "Mortise/Trace.h"
#include "WavHandles.h"

namespace tindral {
namespace {

// Samples per block: memory stays the same whatever the length of the files.
constexpr size_t kBlockSamples = 16384;

enum class SampleType { Int, Double };

bool IsFloatEncoding(int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// libsndfile converts every encoding to and from int and double samples. Int keeps integer encodings
// of up to 32 bits exact; double keeps float ones, and reading float as int would need a peak scan.
SampleType SampleTypeFor(const SF_INFO &source, const SF_INFO &destination) {
  return IsFloatEncoding(source.format) || IsFloatEncoding(destination.format) ? SampleType::Double
                                                                               : SampleType::Int;
}

// The destination keeps one buffer for all the copies into it, so joining many short files costs no
// allocation per file.
bool EnsureBuffer(WAV_FILE *destination) {
  const size_t bytes = std::max<size_t>(kBlockSamples, static_cast<size_t>(destination->info.channels)) *
                       sizeof(double);
  if (destination->bufferBytes >= bytes) return true;
  void *buffer = ::operator new(bytes, std::nothrow);
  if (buffer == nullptr) return false;
  ::operator delete(destination->buffer);
  destination->buffer = buffer;
  destination->bufferBytes = bytes;
  return true;
}

sf_count_t ReadFrames(SNDFILE *sndfile, SampleType type, void *buffer, sf_count_t frames) {
  return type == SampleType::Int ? sf_readf_int(sndfile, static_cast<int *>(buffer), frames)
                                 : sf_readf_double(sndfile, static_cast<double *>(buffer), frames);
}

sf_count_t WriteFrames(SNDFILE *sndfile, SampleType type, void *buffer, sf_count_t frames) {
  return type == SampleType::Int ? sf_writef_int(sndfile, static_cast<const int *>(buffer), frames)
                                 : sf_writef_double(sndfile, static_cast<const double *>(buffer), frames);
}

// Hands whole percentages to the caller's callback, each one once and never a lower one.
class ProgressReporter {
 public:
  ProgressReporter(WAVPROGRESSPROC callback, intptr_t user) : callback_(callback), user_(user) {}

  // False when the callback asks to stop.
  bool Report(int percent) {
    if (percent <= last_) return true;
    last_ = percent;
    return callback_ == nullptr || callback_(user_, percent) == 0;
  }

 private:
  WAVPROGRESSPROC callback_;
  intptr_t user_;
  int last_ = -1;
};

bool SameLayout(const WAV_FILE *source, const WAV_FILE *destination) {
  if (source->info.samplerate != destination->info.samplerate) {
    TracePrintf(nullptr, 3, "tindral: %s has %d Hz but %s has %d Hz; resampling is not done\n", source->path,
                source->info.samplerate, destination->path, destination->info.samplerate);
    return false;
  }
  if (source->info.channels != destination->info.channels) {
    TracePrintf(nullptr, 3, "tindral: %s has %d channels but %s has %d; channels are not remixed\n",
                source->path, source->info.channels, destination->path, destination->info.channels);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace tindral

using namespace tindral;

extern "C" int WavCopy(HWAVFILE hSrc, HWAVFILE hDst, int64_t llStart, int64_t llFrames, WAVPROGRESSPROC pfnProgress,
                       intptr_t lpUser, uint32_t dwFlags) {
  WAV_FILE *source = FileFromHandle(hSrc, "WavCopy");
  WAV_FILE *destination = FileFromHandle(hDst, "WavCopy");
  if (source == nullptr || destination == nullptr) return -1;
  if (source->writable || !destination->writable) {
    TracePrintf(nullptr, 3, "tindral: WavCopy: %s must be open for reading and %s created for writing\n",
                source->path, destination->path);
    return -1;
  }
  if (dwFlags != 0) {
    TracePrintf(nullptr, 3, "tindral: WavCopy: flags 0x%08X are not supported\n", dwFlags);
    return -1;
  }
  if (!SameLayout(source, destination)) return -1;

  const sf_count_t available = source->info.frames;
  if (llStart < 0 || llStart > available || llFrames < -1) {
    TracePrintf(nullptr, 3, "tindral: WavCopy: frames %lld+%lld are outside %s (%lld frames)\n",
                static_cast<long long>(llStart), static_cast<long long>(llFrames), source->path,
                static_cast<long long>(available));
    return -1;
  }
  const sf_count_t total = llFrames == -1 ? available - llStart : std::min<sf_count_t>(llFrames, available - llStart);
  if (source->readPosition != llStart) {
    if (sf_seek(source->sndfile, llStart, SEEK_SET) < 0) {
      TracePrintf(nullptr, 3, "tindral: cannot seek in %s: %s\n", source->path, sf_strerror(source->sndfile));
      return -1;
    }
    source->readPosition = llStart;
  }
  if (!EnsureBuffer(destination)) {
    TracePrintf(nullptr, 3, "tindral: WavCopy: out of memory\n");
    return -1;
  }

  const SampleType type = SampleTypeFor(source->info, destination->info);
  const sf_count_t blockFrames =
      static_cast<sf_count_t>(destination->bufferBytes / sizeof(double)) / destination->info.channels;
  ProgressReporter progress(pfnProgress, lpUser);
  sf_count_t done = 0;
  while (done < total) {
    const sf_count_t got = ReadFrames(source->sndfile, type, destination->buffer, std::min(blockFrames, total - done));
    if (got <= 0) break;
    source->readPosition += got;
    if (WriteFrames(destination->sndfile, type, destination->buffer, got) != got) {
      TracePrintf(nullptr, 3, "tindral: writing %s failed: %s\n", destination->path,
                  sf_strerror(destination->sndfile));
      return -1;
    }
    done += got;
    if (!progress.Report(static_cast<int>(done * 100 / total))) {
      TracePrintf(nullptr, 3, "tindral: copying %s was stopped by its progress callback\n", source->path);
      return -1;
    }
  }
  if (done < total) {
    TracePrintf(nullptr, 3, "tindral: %s ended after %lld of %lld frames: %s\n", source->path,
                static_cast<long long>(done), static_cast<long long>(total), sf_strerror(source->sndfile));
    return -1;
  }
  if (!progress.Report(100)) {
    TracePrintf(nullptr, 3, "tindral: copying %s was stopped by its progress callback\n", source->path);
    return -1;
  }
  return 0;
}
