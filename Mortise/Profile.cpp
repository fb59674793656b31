#include "Profile.h"

#include "Mortise/FileReplacement.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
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

// The file's lines; none for a missing file, nothing at all for one that exists but cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
            return lines;
        return std::nullopt;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (in.bad())
        return std::nullopt;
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
std::optional<size_t> FindKey(const std::vector<std::string> &lines, const char *lpszSection,
                              const char *lpszKey, size_t *lpnSectionEnd = nullptr,
                              bool *lpbSectionFound = nullptr)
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
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the text beside the target and renames it over the target once it is safely on disk; a
// target that is a symbolic link is replaced where the link points.
bool ReplaceFile(const std::string &path, const std::string &text)
{
    const size_t slash = path.find_last_of('/');
    if (!MakeFolders(slash == std::string::npos ? std::string(".") : path.substr(0, slash)))
        return false;
    FileReplacement replacement;
    return replacement.Begin(path) && WriteAll(replacement.Descriptor(), text) && replacement.Commit();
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

std::string ProfileGetString(const char *lpszSection, const char *lpszKey, const char *lpszDefault,
                             size_t nSize, const std::string &path)
{
    std::string value = ReadValue(lpszSection, lpszKey, path).value_or(lpszDefault);
    if (nSize == 0)
        return {};
    if (value.size() > nSize - 1)
        value.resize(nSize - 1);
    return value;
}

bool ProfileWriteString(const char *lpszSection, const char *lpszKey, const char *lpszValue,
                        const std::string &path)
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
