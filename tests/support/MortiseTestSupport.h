// Helpers shared by the utility library's tests: the trace configuration file, captured trace output
// and child processes with their own standard streams.
#ifndef MORTISE_TEST_SUPPORT_H
#define MORTISE_TEST_SUPPORT_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Mortise/Trace.h"

namespace mortise_test {

// "trace.ini" where the library looks for it: the test runner gives every test its own folder.
std::string TraceConfigPath();
void WriteFile(const std::string &path, const std::string &text);
// The file's bytes, read independently of the library; empty when it does not exist.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
void RemoveFile(const std::string &path);

struct ChildResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs body in a forked child without a controlling terminal, standard output and error captured;
// body's result is the exit code.
ChildResult RunInChild(const std::function<int()> &body);

struct Message {
    int level;
    std::string text;
};

// Everything written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Stops capturing (once) and returns what was written.
    std::string Take();

private:
    std::string m_path;
    int m_saved = -1;
    std::string m_text;
};

// Trace callbacks that record every text with its level. They accept levels 1..maxLevel, or, with
// kFollowShared, the levels the shared instance's level enables (as knotwell's filter does).
class Capture {
public:
    static constexpr int kFollowShared = -1;
    explicit Capture(int maxLevel = 9)
        : m_maxLevel(maxLevel)
    {
    }
    // Installs this capture on the trace instance; false when there is no instance.
    bool Install(HTRACE hTrace = nullptr);
    std::vector<Message> Messages() const;
    std::vector<std::string> Texts() const;
    void Clear();
    int maxLevel() const { return m_maxLevel; }

    static int Level(TRACEUSER lpUser, int nLevel, intptr_t reserved1, intptr_t reserved2);
    static int Output(TRACEUSER lpUser, int nLevel, const char *lpszText, intptr_t reserved1, intptr_t reserved2);

private:
    int m_maxLevel;
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
};

} // namespace mortise_test

#endif
