// Sources named more than once in one run, read once.
#pragma once

#include <string_view>
#include <unordered_map>
#include <vector>

#include "tindral/Wav.h"

namespace knotwell {

// A joined text names the same few prompt files thousands of times. A run is one snapshot of its
// sources: a source whose name comes again later stays open after its copy, and the later copies
// read it again from its start, without opening, reading and parsing the file once more. A source
// whose name does not come again is closed at once, as is any beyond a bound on open files.
class RetainedSources {
 public:
  // `names` are the run's `count` sources; `moduleHandle` is passed on to WavOpen.
  RetainedSources(void *moduleHandle, char *const *names, int count);
  ~RetainedSources();
  RetainedSources(const RetainedSources &) = delete;
  RetainedSources &operator=(const RetainedSources &) = delete;

  // The source names[i], kept open from an earlier occurrence of its name or newly opened; null
  // when it cannot be opened.
  HWAVFILE Open(int i);

  // Done with the source names[i] for now: kept open when its name comes again, else closed.
  // False when closing failed.
  bool Release(int i, HWAVFILE source);

 private:
  static constexpr size_t kMostRetained = 256;  // open files, far below any descriptor limit

  void *moduleHandle_;
  char *const *names_;
  std::vector<bool> comesAgain_;
  std::unordered_map<std::string_view, HWAVFILE> retained_;
};

}  // namespace knotwell
