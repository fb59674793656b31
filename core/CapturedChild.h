// A child program started by absolute path with an argument vector (no shell, no PATH search),
// its standard output and error going to an unnamed file in memory that is read once it ended.
// A file and not a pipe: the parent blocks while the child runs, and a full pipe would stall both.
// In memory, so that a full disk cannot swallow what the child says about it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

class CapturedChild {
public:
    CapturedChild() = default;
    ~CapturedChild();
    CapturedChild(const CapturedChild &) = delete;
    CapturedChild &operator=(const CapturedChild &) = delete;

    // Starts `program` (an absolute path) with argv[0] = `name` and then `arguments`, each one
    // exactly one argument, in our environment with the "NAME=value" entries of `environment`
    // added or replacing the same names. Standard input is /dev/null. 0 on success, else the errno
    // value.
    int start(const QString &program, const QString &name, const QStringList &arguments,
              const QStringList &environment = {});

    pid_t processId() const { return m_pid; }

    // What the child wrote to standard output and error: all of it, or its last `limit` bytes.
    QByteArray output(qint64 limit = 1 << 20) const;

private:
    pid_t m_pid = -1;
    int m_outputFd = -1;
};
