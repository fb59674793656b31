// knotwell with a "trace.ini" that is no settings file: a device (or a link to one), a FIFO that
// nobody writes, /dev/zero, a file far larger than any settings file. It joins at once with its
// default level, says once why the file is not used, and leaves the file exactly as it was: a
// device stays a device and a link stays a link; nothing is renamed over them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "WavFixtures.h"

namespace fs = std::filesystem;

namespace {

std::string Folder()
{
    return wavtest::HarnessVariable("XDG_CONFIG_HOME");
}

std::string TraceIni()
{
    return Folder() + "/trace.ini";
}

// What would show a change: the kind of file, its link target, its device numbers, its size.
std::string Describe(const std::string &path)
{
    struct stat st { };
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_rdev) + " " + std::to_string(st.st_ino);
    if (S_ISLNK(st.st_mode))
        text += " -> " + fs::read_symlink(path).string();
    if (S_ISREG(st.st_mode))
        text += " " + std::to_string(st.st_size);
    return text;
}

struct Case {
    const char *name;
    bool needsRoot;                    // mknod
    std::function<std::string()> make; // makes trace.ini; returns the file it finally stands for
    const char *why;                   // what standard error says about it
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

bool MakeNullDevice(const std::string &path)
{
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

const Case kCases[] = {
    {"link_to_a_private_device", true,
     [] {
         std::string device = Folder() + "/null";
         EXPECT_TRUE(MakeNullDevice(device));
         EXPECT_EQ(symlink("null", TraceIni().c_str()), 0);
         return device;
     },
     "is not a regular file"},
    {"private_device", true,
     [] {
         EXPECT_TRUE(MakeNullDevice(TraceIni()));
         return TraceIni();
     },
     "is not a regular file"},
    {"fifo_without_writer", false,
     [] {
         EXPECT_EQ(mkfifo(TraceIni().c_str(), 0600), 0);
         return TraceIni();
     },
     "is not a regular file"},
    {"link_to_dev_zero", false,
     [] {
         EXPECT_EQ(symlink("/dev/zero", TraceIni().c_str()), 0);
         return std::string("/dev/zero");
     },
     "is not a regular file"},
    {"two_mebibytes", false,
     [] {
         // A level of 3 at its start, which must not be taken: the file as a whole is not read.
         std::string text = "[TRACE]\nLevel=3\n";
         while (text.size() < (2u << 20))
             text += "; " + std::string(78, 'x') + "\n";
         wavtest::WriteBytes(TraceIni(), text);
         return TraceIni();
     },
     "is larger than 1 MiB"},
};

class TraceIniSpecialFiles : public testing::TestWithParam<Case> { };

} // namespace

TEST_P(TraceIniSpecialFiles, KnotwellJoinsWithDefaultsAndLeavesTheFileAlone)
{
    const Case c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "making a device needs root";
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    const std::string target = c.make();
    const std::string iniBefore = Describe(TraceIni()), targetBefore = Describe(target);

    const std::string a = wavtest::ScratchPath("a.wav"), b = wavtest::ScratchPath("b.wav");
    const std::string out = wavtest::ScratchPath("out.wav");
    wavtest::WriteWav(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1);
    wavtest::WriteWav(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 700, 2);
    fs::remove(out);
    // A run that would hang on the file is ended, and fails here, instead of holding up the suite.
    const wavtest::ProcessResult r =
        wavtest::Run({"/usr/bin/timeout", "-s", "KILL", "20", wavtest::KnotwellProgram(), a, b, out});

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The defaults hold: level 0, raised to 1 and reported, as on a first run.
    EXPECT_TRUE(r.out.starts_with("TraceLevel=1\n")) << r.out;
    const std::string said = TraceIni() + " " + c.why;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << "said once: " << r.err;
    auto joined = wavtest::ReadWav(out);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->info.frames, 1700);
    EXPECT_EQ(Describe(TraceIni()), iniBefore) << "trace.ini was replaced";
    EXPECT_EQ(Describe(target), targetBefore) << target << " was replaced";
    for (const fs::directory_entry &entry : fs::directory_iterator(Folder()))
        EXPECT_TRUE(entry.path() == TraceIni() || entry.path() == target) << entry.path() << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Kinds, TraceIniSpecialFiles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &caseInfo) { return caseInfo.param.name; });
