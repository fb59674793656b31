// The system's description of an errno value, the text strerror gives, from any thread: strerror
// may hand every caller the same buffer. Header only, so that programs without the library use it too.
#ifndef MORTISE_ERROR_TEXT_H
#define MORTISE_ERROR_TEXT_H

#include <string.h>

#include <string>

namespace mortise {

inline std::string ErrorText(int number)
{
    char buffer[256];
    // The GNU form: the text is in the buffer or in storage of the library's own that never changes.
    return strerror_r(number, buffer, sizeof buffer);
}

} // namespace mortise

#endif
