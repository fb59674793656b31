#include "SameFile.h"

#include <sys/stat.h>

#include <string_view>
#include <unordered_set>

namespace knotwell {

bool DestinationIsASource(const char *destination, char *const *sources, int count) {
  struct stat target;
  if (stat(destination, &target) != 0) return false;  // nothing there yet: it cannot be a source
  // A joined text repeats a few prompt names thousands of times: each name is looked at once.
  std::unordered_set<std::string_view> seen;
  for (int i = 0; i < count; ++i) {
    if (!seen.insert(sources[i]).second) continue;
    struct stat source;
    if (stat(sources[i], &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
      return true;
  }
  return false;
}

}  // namespace knotwell
