#include "knotwell/SameFile.h"

#include <sys/stat.h>

#include <array>
#include <functional>
#include <string_view>

namespace knotwell {

bool DestinationIsASource(const char *destination, char *const *sources, int count)
{
    struct stat target;
    if (stat(destination, &target) != 0)
        return false; // nothing there yet: it cannot be a source
    // A joined text repeats a few prompt names thousands of times: a name looked at already is not
    // looked at again. The table of names has a fixed size, so memory does not grow with the sources.
    std::array<std::string_view, 1024> seen{};
    for (int i = 0; i < count; ++i) {
        const std::string_view name = sources[i];
        std::string_view &slot = seen[std::hash<std::string_view>{}(name) % seen.size()];
        if (slot.data() != nullptr && slot == name)
            continue;
        slot = name;
        struct stat source;
        if (stat(sources[i], &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
            return true;
    }
    return false;
}

} // namespace knotwell
