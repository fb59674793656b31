#include "SameFile.h"

#include <sys/stat.h>

namespace knotwell {

bool DestinationIsASource(const char *destination, char *const *sources, int count) {
  struct stat target;
  if (stat(destination, &target) != 0) return false;  // nothing there yet: it cannot be a source
  for (int i = 0; i < count; ++i) {
    struct stat source;
    if (stat(sources[i], &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
      return true;
  }
  return false;
}

}  // namespace knotwell
