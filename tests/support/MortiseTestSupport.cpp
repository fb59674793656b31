/*
 * Gives the trace tests their files, child processes and recorded output. Child runs are handed to
 * testsupport::SpawnedProcess. Standard error is captured by pointing its descriptor at a
 * temporary file, which is read back once the old descriptor is restored. The Capture callbacks
 * are static and get their object back from the TRACEUSER value passed at installation, so a
 * Capture must live as long as the trace instance may call it.
 */
#include "MortiseTestSupport.h"

#include "SpawnedProcess.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mortise_test {

std::string TraceConfigPath()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    return std::string(xdg != nullptr ? xdg : "") + "/trace.ini";
}

void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string &path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0;
}

void RemoveFile(const std::string &path)
{
    std::remove(path.c_str());
}

namespace {

    std::string TempPath(const char *name)
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + ".XXXXXX";
        // mkstemp replaces the X's in place, so path then holds the real name; the descriptor is
        // closed because callers open the file by name.
        const int fd = mkstemp(path.data());
        if (fd >= 0)
            close(fd);
        return path;
    }

} // namespace

ChildResult RunInChild(const std::function<int()> &body)
{
    testsupport::SpawnOptions options;
    options.newSession = true; // no controlling terminal: "/dev/tty" cannot be opened
    testsupport::SpawnedProcess child(body, options);
    const testsupport::ChildEnd end = child.Wait();
    return {end.exitCode, end.out, end.err};
}

StderrCapture::StderrCapture()
    : m_path(TempPath("stderr"))
{
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    std::fflush(stderr);
    m_saved = dup(STDERR_FILENO);
    const int fd = open(m_path.c_str(), O_WRONLY | O_TRUNC);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

StderrCapture::~StderrCapture()
{
    Take();
}

std::string StderrCapture::Take()
{
    // m_saved doubles as the "still capturing" flag: the first call restores standard error and
    // reads the file, later calls and the destructor find -1 and use the kept text.
    if (m_saved >= 0) {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
        m_text = ReadFile(m_path);
        RemoveFile(m_path);
    }
    return m_text;
}

bool Capture::Install(HTRACE hTrace)
{
    return TraceSetCallback(hTrace, reinterpret_cast<TRACEUSER>(this), &Capture::Level, &Capture::Output, 0, 0) == 0;
}

std::vector<Message> Capture::Messages() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<std::string> Capture::Texts() const
{
    std::vector<std::string> texts;
    // Messages() returns a copy made under the lock, so this loop runs without holding it.
    for (const Message &m : Messages())
        texts.push_back(m.text);
    return texts;
}

void Capture::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_messages.clear();
}

int Capture::Level(TRACEUSER lpUser, int nLevel, intptr_t, intptr_t)
{
    const auto *self = reinterpret_cast<const Capture *>(lpUser);
    // With kFollowShared the shared level is looked up on each call, so a change takes effect at
    // once. Zero and negative levels are refused: a maximum of 3 accepts 1 to 3.
    const int maxLevel = self->m_maxLevel == kFollowShared ? TraceGetLevel(nullptr) : self->m_maxLevel;
    return nLevel > 0 && nLevel <= maxLevel;
}

int Capture::Output(TRACEUSER lpUser, int nLevel, const char *lpszText, intptr_t, intptr_t)
{
    auto *self = reinterpret_cast<Capture *>(lpUser);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_messages.push_back({nLevel, lpszText});
    return 0;
}

} // namespace mortise_test
