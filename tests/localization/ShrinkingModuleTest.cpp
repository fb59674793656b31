// A language module that another process cuts short while it is being read is a damaged module: it
// yields no handle and the built-in texts stay in use, and the program goes on. Read through a
// mapping instead, the same file would end the program with SIGBUS.
//
// This program defines fstat itself, so the reader's own call lands here: once armed, it cuts the
// module to its first page right after its size was taken, exactly between the size and the
// reading. The module is large, so its texts lie beyond that page.
#include "ModuleFiles.h"
#include "localization/ResourceLibrary.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {
std::string g_shrinkOnFstat; // the file to cut short, or empty
constexpr off_t kKeptBytes = 4096;
} // namespace

extern "C" int fstat(int fd, struct stat *status)
{
    using Real = int (*)(int, struct stat *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fstat"));
    const int result = real(fd, status);
    char linked[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), linked, sizeof linked - 1);
    if (result == 0 && !g_shrinkOnFstat.empty() && length > 0
        && std::string(linked, static_cast<size_t>(length)) == g_shrinkOnFstat)
        truncate(g_shrinkOnFstat.c_str(), kKeptBytes);
    return result;
}

TEST(ShrinkingModule, IsADamagedModuleAndNeverACrash)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString module = folder.filePath(QStringLiteral("Quillsong_FRA.dll"));
    ASSERT_TRUE(QFile::copy(FixturePath(QStringLiteral("Large32.dll")), module));
    ASSERT_GT(QFileInfo(module).size(), 64 * kKeptBytes);
    const std::string path = QFile::encodeName(module).toStdString();

    // Untouched, the copy loads: the failure below is the cut, not the file.
    const qint32 whole = LoadLibraryAsDataFile(module, 1036);
    ASSERT_GT(whole, 0);
    std::vector<char16_t> text(1400);
    EXPECT_EQ(LoadStringFromLibrary(whole, 299, text.data(), 1400), 1300);
    FreeResourceLibrary(whole);

    // In a child of its own, so that a fault shows as this test failing rather than as the end of it.
    EXPECT_EXIT(
        {
            g_shrinkOnFstat = path;
            const qint32 handle = LoadLibraryAsDataFile(module, 1036);
            struct stat status { };
            stat(path.c_str(), &status);
            // The death test's child has this one thread.
            std::exit(handle == 0 && status.st_size == kKeptBytes ? 0 : 1); // NOLINT(concurrency-mt-unsafe)
        },
        ::testing::ExitedWithCode(0), "");
}
