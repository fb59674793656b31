// Writing a whole text to a descriptor. Not part of the exported C interface.
#ifndef MORTISE_WHOLE_WRITE_H
#define MORTISE_WHOLE_WRITE_H

#include <cstddef>

namespace mortise {

// Writes all `length` bytes of `text` to `fd`, going on after short writes and interruptions. False,
// with errno set where the system set it, when a write fails or takes nothing.
bool WriteWhole(int fd, const char *text, size_t length);

} // namespace mortise

#endif
