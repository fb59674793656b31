// The small lock family of the library: a lockable interface, a re-entrant lock behind it and a guard
// that takes it for a scope.
#ifndef MORTISE_LOCK_H
#define MORTISE_LOCK_H

#include <mutex>

namespace mortise {

class Lockable {
public:
    virtual ~Lockable() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Re-entrant for the thread that holds it, like the platform's critical section.
class CriticalSectionLock final : public Lockable {
public:
    CriticalSectionLock() = default;
    CriticalSectionLock(const CriticalSectionLock &) = delete;
    CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

    void Lock() override { m_cs.lock(); }
    void Unlock() override { m_cs.unlock(); }
    bool TryLock() { return m_cs.try_lock(); }

private:
    std::recursive_mutex m_cs;
};

// Takes the lock on construction when asked to and gives it back when the scope ends. A failure
// inside Lock or Unlock is swallowed: a guard must never throw out of an operation's exit path.
class LockGuard {
public:
    LockGuard(Lockable &lockable, bool bLockNow)
        : m_lockable(lockable)
    {
        if (bLockNow)
            Lock();
    }
    ~LockGuard() { Unlock(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

    void Lock()
    {
        try {
            m_lockable.Lock();
            m_bLocked = true;
        } catch (...) {
        }
    }
    void Unlock()
    {
        if (!m_bLocked)
            return;
        try {
            m_lockable.Unlock();
        } catch (...) {
        }
        m_bLocked = false;
    }

private:
    Lockable &m_lockable;
    bool m_bLocked = false;
};

} // namespace mortise

#endif
