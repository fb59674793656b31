#include "localization/ResourceLibrary.h"

#include "localization/BuiltinMessages.h"
#include "localization/PeStringTable.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::map<qint32, PeStringTable> &loadedModules()
{
    static std::map<qint32, PeStringTable> modules;
    return modules;
}

qint32 nextHandle()
{
    static qint32 last = 0;
    do
        last = last == std::numeric_limits<qint32>::max() ? 1 : last + 1;
    while (loadedModules().contains(last));
    return last;
}

// Larger than any string-table module; a bigger file is not read into memory.
constexpr off_t kLargestModule = 64 << 20;

// The file is read into memory with plain reads, never mapped: a file that another process cuts
// short while it is read is then a damaged module, where a mapping would fault. Only regular
// files are opened, and without blocking, so a pipe or device that carries a module's name cannot
// stall the program.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > kLargestModule)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt; // shorter than it was a moment ago, or unreadable
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::optional<PeStringTable> ReadModule(const QString &path, std::uint16_t wantedLanguage)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(fd);
    ::close(fd);
    if (!bytes)
        return std::nullopt;
    return ParsePeStringTable({bytes->data(), bytes->size()}, wantedLanguage);
}

int CopyOut(const char16_t *text, std::size_t length, char16_t *buffer, int bufferLength)
{
    if (buffer == nullptr || bufferLength <= 0)
        return 0;
    const auto count = static_cast<int>(std::min<std::size_t>(length, std::size_t(bufferLength) - 1));
    std::copy_n(text, count, buffer);
    buffer[count] = u'\0';
    return count;
}

} // namespace

qint32 LoadLibraryAsDataFile(const QString &path, qint32 wantedLanguage)
{
    std::optional<PeStringTable> table = ReadModule(path, static_cast<std::uint16_t>(wantedLanguage));
    if (!table)
        return 0;
    const qint32 handle = nextHandle();
    loadedModules().emplace(handle, std::move(*table));
    return handle;
}

int LoadStringFromLibrary(qint32 handle, qint32 id, char16_t *buffer, int bufferLength)
{
    if (buffer != nullptr && bufferLength > 0)
        buffer[0] = u'\0';
    if (handle == 0) {
        const char16_t *text = BuiltinMessageText(id);
        return text ? CopyOut(text, std::char_traits<char16_t>::length(text), buffer, bufferLength) : 0;
    }
    const auto module = loadedModules().find(handle);
    if (module == loadedModules().end() || id < 0 || id > 0xFFFF)
        return 0;
    const auto text = module->second.texts.find(static_cast<std::uint16_t>(id));
    if (text == module->second.texts.end())
        return 0;
    return CopyOut(text->second.data(), text->second.size(), buffer, bufferLength);
}

bool FreeResourceLibrary(qint32 handle)
{
    return loadedModules().erase(handle) > 0;
}
