// Whether two names reach one file, whatever paths or links name it.
#pragma once

namespace knotwell {

// True when `destination` exists and is the same file (device and inode) as any of the `count`
// `sources`. Creating such a destination would truncate a source while it is still to be read.
bool DestinationIsASource(const char *destination, char *const *sources, int count);

} // namespace knotwell
