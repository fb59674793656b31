// The name of a temporary file as a signal handler may use it: formatted in advance into a buffer of
// its own, with the descriptor that holds the file, so that a handler for a signal that ends the
// process can remove a file that is not whole yet without allocating or taking a lock. Not part of
// the exported C interface.
#ifndef MORTISE_SIGNAL_SAFE_TEMPORARY_H
#define MORTISE_SIGNAL_SAFE_TEMPORARY_H

#include <climits>

#include <atomic>

namespace mortise {

class SignalSafeTemporary {
public:
    constexpr SignalSafeTemporary() = default;
    SignalSafeTemporary(const SignalSafeTemporary &) = delete;
    SignalSafeTemporary &operator=(const SignalSafeTemporary &) = delete;

    // Made known before the name exists (or with the signals that end the process held) and
    // withdrawn only once it is gone, so a handler never misses it. `fd` holds the file.
    void Publish(const char *path, int fd);
    void Withdraw() { m_fd.store(-1, std::memory_order_release); }

    // Async-signal-safe: removes the file under the published name, but only while that name is
    // the very file the descriptor holds; a name not made yet, gone already or now another file's
    // stays as it is.
    void RemoveFromSignalHandler() const;

private:
    static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
    char m_path[PATH_MAX] = {};
    std::atomic<int> m_fd{-1}; // -1: no name to remove
};

} // namespace mortise

#endif
