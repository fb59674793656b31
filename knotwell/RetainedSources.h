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
// whose name does not come again is closed at once, as is any beyond a bound on kept files or
// beyond what the process's limit on open descriptors leaves room for. (A short source, read whole
// by the WAV layer, holds no descriptor while it is kept.)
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
    static constexpr size_t kMostRetained = 256; // each holds a read buffer
    // Descriptors left free whatever is kept: the next source, and anything the system needs.
    static constexpr long kSpareDescriptors = 8;

    bool HasRoomForOneMore();

    void *m_moduleHandle;
    char *const *m_names;
    std::vector<bool> m_comesAgain;
    std::unordered_map<std::string_view, HWAVFILE> m_retained;
    // How many may be kept open, counting each as holding a descriptor; counted again from the
    // descriptors really open when it is reached.
    size_t m_room = 0;
};

// How many descriptors the process may still open before it reaches its limit.
long FreeDescriptors();

} // namespace knotwell
