/*
 * Applies a Windows-style priority class to the running process as a Linux nice value. The class
 * is looked up in a table, the process's threads are listed from /proc, and each is set in turn
 * unless it has exempted itself. The list of exempt threads is shared, so a mutex guards it.
 */
#include "platform/ProcessPriority.h"

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

bool NiceValueOfPriorityClass(int32_t priorityClass, int *niceValue)
{
    static constexpr struct {
        int32_t priorityClass;
        int niceValue;
    } table[] = {
        {IDLE_PRIORITY_CLASS, 19},         {BELOW_NORMAL_PRIORITY_CLASS, 10}, {NORMAL_PRIORITY_CLASS, 0},
        {ABOVE_NORMAL_PRIORITY_CLASS, -5}, {HIGH_PRIORITY_CLASS, -10},        {REALTIME_PRIORITY_CLASS, -20},
    };
    for (const auto &row : table) {
        if (row.priorityClass == priorityClass) {
            *niceValue = row.niceValue;
            return true;
        }
    }
    return false;
}

namespace {

// On Linux the nice value belongs to each thread, so the whole process means every thread of it.
std::vector<id_t> threadsOfThisProcess()
{
    std::vector<id_t> threads;
    if (DIR *tasks = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(tasks)) {
            char *end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            // Drops "." and "..", which hold no digits; only wholly numeric names are taken as
            // thread ids.
            if (end != entry->d_name && *end == '\0' && tid > 0)
                threads.push_back(static_cast<id_t>(tid));
        }
        ::closedir(tasks);
    }
    // Without a listing, the process id still names the main thread, so that one at least is set.
    if (threads.empty())
        threads.push_back(static_cast<id_t>(::getpid()));
    return threads;
}

std::mutex g_exemptLock;
std::vector<id_t> g_exempt; // threads that keep their own priority

bool exempt(id_t thread)
{
    const std::lock_guard lock(g_exemptLock);
    return std::find(g_exempt.begin(), g_exempt.end(), thread) != g_exempt.end();
}

} // namespace

void ExemptThisThreadFromOwnPriority()
{
    const std::lock_guard lock(g_exemptLock);
    g_exempt.push_back(static_cast<id_t>(::gettid()));
}

void EndExemptionOfThisThread()
{
    const std::lock_guard lock(g_exemptLock);
    // Removes each copy of the id, so one call undoes repeated exemptions.
    g_exempt.erase(std::remove(g_exempt.begin(), g_exempt.end(), static_cast<id_t>(::gettid())), g_exempt.end());
}

bool SetOwnPriority(int32_t priorityClass)
{
    int niceValue = 0;
    if (!NiceValueOfPriorityClass(priorityClass, &niceValue))
        return false;
    bool allSet = true;
    for (const id_t thread : threadsOfThisProcess()) {
        if (exempt(thread))
            continue;
        // ESRCH means the thread ended after it was listed, which is no failure; after another
        // error the remaining threads are still tried.
        if (::setpriority(PRIO_PROCESS, thread, niceValue) != 0 && errno != ESRCH)
            allSet = false;
    }
    return allSet;
}
