// Child processes: starting one and capturing what it says, and waiting for one to end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/types.h>

// How a process that was waited for ended.
struct ProcessExit {
    bool reaped = false; // true when the process was our own child and its status was collected
    bool exited = false; // ended through exit(); false: ended by a signal
    int exitCode = 0;    // exit status (0 to 255) when exited
    int signal = 0;      // the ending signal otherwise
};

// A child program started by absolute path with an argument vector (no shell, no PATH search),
// its standard output and error going to an unnamed file in memory that is read once it ended
// (or nowhere, when nothing will read them). It may be handed one more such file, its channel, on a
// descriptor of the parent's choice. Files and not pipes: the parent blocks while the child runs, and
// a full pipe would stall both. In memory, so that a full disk cannot swallow what the child says
// about it.
// The child is tied to the thread that started it: when that thread or the whole process ends, killed
// or not, the child is sent SIGTERM, so no child goes on to finish a job whose owner is gone.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` (an absolute path) with argv[0] = `name` and then `arguments`, each one
    // exactly one argument, in our environment with the "NAME=value" entries of `environment`
    // added or replacing the same names. Standard input is /dev/null. Names made by
    // FileNameFromBytes reach the child as the bytes they came from. 0 on success, else the errno
    // value (also of a failed exec).
    int start(const QString &program, const QString &name, const QStringList &arguments,
              const QStringList &environment = {});

    // Before start(): standard output and error go to /dev/null instead of being kept for output().
    void discardOutput() { m_keepOutput = false; }

    // Before start(): the child also finds an unnamed file open for writing as descriptor `fd`, read
    // with channel() once it ended. The standard three stay as they are: start() refuses 0 to 2 with
    // EBADF.
    void openChannelAt(int fd) { m_channelTarget = fd; }

    // Before start(): the child also finds one end of a local socket as descriptor `fd`, over which it
    // may send us descriptors (receiveDescriptor). Refused like the channel for 0 to 2, and when it is
    // the channel's number.
    void openSocketAt(int fd) { m_socketTarget = fd; }

    // Blocks until the child sends a descriptor over its socket, or it can send none any more (it
    // ended, or closed its end): that descriptor, ours to close, or -1.
    int receiveDescriptor();

    // Before start(): the child starts in `folder`, where the names it is given are taken; ours
    // stays where it is. start() fails with the errno value when the child cannot change to it.
    void startIn(const QString &folder) { m_folder = folder; }

    pid_t processId() const { return m_pid; }

    // Blocks until the child has ended, reaps it and says how it ended; `reaped` is false when that
    // cannot be learned (none was started, or its status was collected elsewhere).
    ProcessExit wait() const;

    // What the child wrote to standard output and error: all of it, or its last `limit` bytes.
    // Empty when they were discarded.
    QByteArray output(qint64 limit = 1 << 20) const;

    // What the child wrote to its channel, likewise; empty when it had none.
    QByteArray channel(qint64 limit = 1 << 20) const;

private:
    void closeFiles();

    pid_t m_pid = -1;
    bool m_keepOutput = true;
    int m_channelTarget = -1;
    int m_socketTarget = -1;
    QString m_folder; // empty: ours
    int m_outputFd = -1;
    int m_channelFd = -1;
    int m_socketFd = -1; // our end
};

// Blocks until the process `processId` has ended or `timeoutMs` milliseconds have passed
// (-1: no limit). True when the wait itself worked (the process ended, or the time ran out);
// false when the process cannot be watched, e.g. because it is gone already.
// When the process was our own child and has ended, it is reaped and `exit` (if given) says how.
bool WaitForProcess(int32_t processId, int32_t timeoutMs, ProcessExit *exit = nullptr);
