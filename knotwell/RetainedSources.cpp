/*
 * Keeps a source open between uses while its name is still to come, so each Open(i) is paired with
 * a Release(i), with i rising. A source is either in the map or in the caller's hands; the
 * destructor closes only those in the map. The keys are views of the caller's name strings, which
 * must outlive this object.
 */
#include "RetainedSources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <unordered_set>

namespace knotwell {

long FreeDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return 1L << 20;
    const long most = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1L << 20));
    long open = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++open;
        closedir(dir);
        --open; // the listing's own descriptor
    } else {
        for (int fd = 0; fd < most; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                ++open;
    }
    // The limit can be lowered below what is already open, hence the floor of zero.
    return std::max(0L, most - open);
}

RetainedSources::RetainedSources(void *moduleHandle, char *const *names, int count)
    : m_moduleHandle(moduleHandle)
    , m_names(names)
    , m_comesAgain(static_cast<size_t>(count), false)
{
    // Walking backwards, a failed insert means the name occurs later: a, b, a gives true, false,
    // false.
    std::unordered_set<std::string_view> later;
    for (int i = count - 1; i >= 0; --i)
        m_comesAgain[static_cast<size_t>(i)] = !later.insert(names[i]).second;
}

RetainedSources::~RetainedSources()
{
    for (auto &[name, source] : m_retained)
        WavClose(source);
}

HWAVFILE RetainedSources::Open(int i)
{
    if (auto it = m_retained.find(m_names[i]); it != m_retained.end()) {
        HWAVFILE source = it->second;
        m_retained.erase(it);
        return source;
    }
    return WavOpen(WAV_VERSION, m_moduleHandle, m_names[i], nullptr, 0, 0, WAV_MODE_READ);
}

bool RetainedSources::HasRoomForOneMore()
{
    if (m_retained.size() >= kMostRetained)
        return false;
    // With 20 kept and 30 descriptors free, the recount sets the room to 20 + (30 - 8) = 42.
    if (m_retained.size() < m_room)
        return true;
    // Counting each kept source as one descriptor has used up the room; the descriptors really open
    // may leave more.
    m_room = m_retained.size() + static_cast<size_t>(std::max(0L, FreeDescriptors() - kSpareDescriptors));
    return m_retained.size() < m_room;
}

bool RetainedSources::Release(int i, HWAVFILE source)
{
    if (m_comesAgain[static_cast<size_t>(i)] && HasRoomForOneMore()) {
        // Open erased this name's entry; emplace would keep an existing one and leave this handle
        // unowned.
        m_retained.emplace(m_names[i], source);
        return true;
    }
    return WavClose(source) == 0;
}

} // namespace knotwell
