#include "Profile.h"

#include "Mortise/FileReplacement.h"
#include "Mortise/WholeWrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mortise {
namespace {

    const char *const kBlanks = " \t\r\n\v\f";

    std::string Trim(const std::string &text)
    {
        const size_t first = text.find_first_not_of(kBlanks);
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    }

    bool SameName(const std::string &a, const char *b)
    {
        return strcasecmp(a.c_str(), b) == 0;
    }

    // A settings file is a few lines; anything far larger is no settings file of ours, and reading it
    // whole would cost its size in memory.
    constexpr off_t kLargestProfile = 1 << 20;

    // Says once per file and process why a file is not used: the debugger output (standard error).
    void Complain(const std::string &path, const char *why)
    {
        static std::mutex lock;
        static std::set<std::string> told;
        std::lock_guard<std::mutex> guard(lock);
        if (!told.insert(path).second)
            return;
        const std::string text = path + " " + why + "\n";
        if (write(STDERR_FILENO, text.data(), text.size()) < 0) {
            // Nowhere else to say it.
        }
    }

    // The file's text: empty for a missing file; nothing at all for one that cannot be read, or that
    // is not a regular file (a device or FIFO could block the reader or never end), or is larger than
    // any settings file. Those are neither read nor replaced.
    std::optional<std::string> ReadText(const std::string &path)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
        std::optional<std::string> text;
        struct stat st { };
        if (fstat(fd, &st) != 0) {
            // Unknown: not read.
        } else if (!S_ISREG(st.st_mode)) {
            Complain(path, "is not a regular file: its settings are not read and it is not replaced");
        } else if (st.st_size > kLargestProfile) {
            Complain(path,
                     "is larger than 1 MiB: its settings are not read (the defaults hold) and it is not replaced");
        } else {
            // Read to the end, though never past the bound: the file may be growing.
            text.emplace();
            char block[8192];
            for (;;) {
                const ssize_t got = read(fd, block, sizeof block);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    text.reset();
                    break;
                }
                if (got == 0)
                    break;
                text->append(block, static_cast<size_t>(got));
                if (text->size() > static_cast<size_t>(kLargestProfile)) {
                    Complain(
                        path,
                        "is larger than 1 MiB: its settings are not read (the defaults hold) and it is not replaced");
                    text.reset();
                    break;
                }
            }
        }
        close(fd);
        return text;
    }

    // The file's lines; none for a missing file, nothing at all for one that is not read (ReadText).
    std::optional<std::vector<std::string>> ReadLines(const std::string &path)
    {
        const std::optional<std::string> text = ReadText(path);
        if (!text)
            return std::nullopt;
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text->size()) {
            size_t end = text->find('\n', start);
            if (end == std::string::npos)
                end = text->size();
            std::string line = text->substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
            start = end + 1;
        }
        return lines;
    }

    // "[name]" gives the trimmed name; any other line gives nothing.
    std::optional<std::string> SectionName(const std::string &line)
    {
        const std::string t = Trim(line);
        if (t.size() < 2 || t.front() != '[')
            return std::nullopt;
        const size_t close = t.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        return Trim(t.substr(1, close - 1));
    }

    // The index of the key's line inside the section, if any; comment lines never match.
    std::optional<size_t> FindKey(const std::vector<std::string> &lines, const char *lpszSection, const char *lpszKey,
                                  size_t *lpnSectionEnd = nullptr, bool *lpbSectionFound = nullptr)
    {
        bool inSection = false;
        bool found = false;
        size_t sectionEnd = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (const auto name = SectionName(lines[i])) {
                if (inSection) {
                    sectionEnd = i;
                    break;
                }
                inSection = SameName(*name, lpszSection) && !found;
                found = found || inSection;
                continue;
            }
            if (!inSection)
                continue;
            const std::string t = Trim(lines[i]);
            if (t.empty() || t[0] == ';' || t[0] == '#')
                continue;
            const size_t eq = t.find('=');
            if (eq != std::string::npos && SameName(Trim(t.substr(0, eq)), lpszKey)) {
                if (lpnSectionEnd)
                    *lpnSectionEnd = sectionEnd;
                if (lpbSectionFound)
                    *lpbSectionFound = true;
                return i;
            }
        }
        if (lpnSectionEnd)
            *lpnSectionEnd = sectionEnd;
        if (lpbSectionFound)
            *lpbSectionFound = found;
        return std::nullopt;
    }

    std::optional<std::string> ReadValue(const char *lpszSection, const char *lpszKey, const std::string &path)
    {
        const std::vector<std::string> lines = ReadLines(path).value_or(std::vector<std::string>{});
        const auto index = FindKey(lines, lpszSection, lpszKey);
        if (!index)
            return std::nullopt;
        const std::string &line = lines[*index];
        std::string value = Trim(line.substr(line.find('=') + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }

    bool MakeFolders(const std::string &folder)
    {
        if (folder.empty())
            return true;
        struct stat st { };
        if (stat(folder.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode);
        const size_t slash = folder.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
            return false;
        return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
    }

    // Writes the text beside the target and renames it over the target once it is safely on disk; a
    // target that is a symbolic link is replaced where the link points.
    bool ReplaceFile(const std::string &path, const std::string &text)
    {
        const size_t slash = path.find_last_of('/');
        if (!MakeFolders(slash == std::string::npos ? std::string(".") : path.substr(0, slash)))
            return false;
        FileReplacement replacement;
        return replacement.Begin(path) && WriteWhole(replacement.Descriptor(), text.data(), text.size())
            && replacement.Commit();
    }

} // namespace

int ProfileGetInt(const char *lpszSection, const char *lpszKey, int nDefault, const std::string &path)
{
    const auto value = ReadValue(lpszSection, lpszKey, path);
    if (!value)
        return nDefault;
    const long n = std::strtol(value->c_str(), nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

std::string ProfileGetString(const char *lpszSection, const char *lpszKey, const char *lpszDefault, size_t nSize,
                             const std::string &path)
{
    std::string value = ReadValue(lpszSection, lpszKey, path).value_or(lpszDefault);
    if (nSize == 0)
        return {};
    if (value.size() > nSize - 1)
        value.resize(nSize - 1);
    return value;
}

bool ProfileWriteString(const char *lpszSection, const char *lpszKey, const char *lpszValue, const std::string &path)
{
    // A file that cannot be read, or that is write-protected, is not replaced: what it holds would
    // be lost, or its owner's protection ignored.
    std::optional<std::vector<std::string>> read = ReadLines(path);
    if (!read || (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0))
        return false;
    std::vector<std::string> &lines = *read;
    size_t sectionEnd = 0;
    bool sectionFound = false;
    const auto index = FindKey(lines, lpszSection, lpszKey, &sectionEnd, &sectionFound);
    if (index) {
        // Keep the key's spelling and indentation; only the value changes.
        std::string &line = lines[*index];
        line = line.substr(0, line.find('=') + 1) + lpszValue;
    } else if (sectionFound) {
        size_t at = sectionEnd;
        while (at > 0 && Trim(lines[at - 1]).empty())
            --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(lpszKey) + "=" + lpszValue);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back(std::string("[") + lpszSection + "]");
        lines.push_back(std::string(lpszKey) + "=" + lpszValue);
    }
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return ReplaceFile(path, text);
}

} // namespace mortise
