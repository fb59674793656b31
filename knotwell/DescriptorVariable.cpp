/*
 * Checks form and range only; callers test the descriptor itself.
 */
#include "knotwell/DescriptorVariable.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

int knotwell::DescriptorFromVariable(const char *value)
{
    // strtol alone would accept leading spaces and signs.
    if (value == nullptr || !std::isdigit(static_cast<unsigned char>(value[0])))
        return -1;
    // strtol sets errno on overflow but never clears it.
    errno = 0;
    char *end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || number <= STDERR_FILENO || number > INT_MAX)
        return -1;
    return static_cast<int>(number);
}
