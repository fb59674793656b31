// knotwell with a "trace.ini" it cannot read, cannot write, or that holds garbage: it still joins,
// and the file keeps what it held; a file that cannot be read is not replaced by a new one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Unprivileged.h"
#include "WavFixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kOwnSection = "[TRACE]\nOutputTo=\n\n[Notes]\nKeep=this\n";

std::string TraceIni()
{
    return wavtest::HarnessVariable("XDG_CONFIG_HOME") + "/trace.ini";
}

mode_t Mode(const std::string &path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// knotwell joins two sources whatever the configuration; the sound comes out whole.
void ExpectJoins()
{
    const std::string a = wavtest::ScratchPath("a.wav"), b = wavtest::ScratchPath("b.wav");
    const std::string out = wavtest::ScratchPath("out.wav");
    wavtest::WriteWav(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1);
    wavtest::WriteWav(b, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 700, 2);
    fs::remove(out);
    const wavtest::ProcessResult r = wavtest::Run({wavtest::KnotwellProgram(), a, b, out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.err, "");
    auto joined = wavtest::ReadWav(out);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->info.frames, 1700);
}

struct Protection {
    const char *name;
    mode_t fileMode;
    mode_t folderMode;
};

class TraceIniFaults : public testing::TestWithParam<Protection> { };

} // namespace

TEST_P(TraceIniFaults, KnotwellJoinsAndTheFileKeepsWhatItHeld)
{
    const Protection p = GetParam();
    const std::string folder = wavtest::HarnessVariable("XDG_CONFIG_HOME");
    fs::create_directories(folder);
    wavtest::WriteBytes(TraceIni(), kOwnSection);
    chmod(TraceIni().c_str(), p.fileMode);
    chmod(folder.c_str(), p.folderMode);

    ExpectJoins();

    chmod(folder.c_str(), 0700);
    EXPECT_EQ(Mode(TraceIni()), p.fileMode) << "the file's protection changed";
    chmod(TraceIni().c_str(), 0600);
    EXPECT_EQ(wavtest::ReadBytes(TraceIni()), kOwnSection) << "the file lost or changed what it held";
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "trace.ini") << "left behind";
}

INSTANTIATE_TEST_SUITE_P(Protections, TraceIniFaults,
                         testing::Values(Protection{"unreadable", 0000, 0700}, Protection{"read_only", 0444, 0700},
                                         Protection{"write_only", 0200, 0700},
                                         Protection{"folder_read_only", 0600, 0500}),
                         [](const testing::TestParamInfo<Protection> &caseInfo) { return caseInfo.param.name; });

// Garbage: binary bytes, lines without sections, an endless line. knotwell joins; what was there
// stays, the level it stores is added behind it.
TEST(TraceIniGarbage, KnotwellJoinsAndTheGarbageStays)
{
    using namespace std::string_literals;
    std::string garbage = "\x7f"
                          "ELF\x02\x01\x01\x00\x00 binary\n=\n[\n[[TRACE]]\nLevel\nLevel==x\n"s;
    garbage += std::string(100000, 'L') + "\n";
    for (int i = 0; i < 256; ++i)
        garbage += static_cast<char>(i == '\r' || i == '\n' ? ' ' : i);
    garbage += "\n";
    fs::create_directories(wavtest::HarnessVariable("XDG_CONFIG_HOME"));
    wavtest::WriteBytes(TraceIni(), garbage);

    ExpectJoins();

    const std::string now = wavtest::ReadBytes(TraceIni());
    EXPECT_TRUE(now.starts_with(garbage)) << "the garbage was changed";
    EXPECT_NE(now.find("[TRACE]\nLevel=1\n", garbage.size()), std::string::npos) << now.substr(garbage.size());
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!BecomeUnprivileged())
        return 1;
    return RUN_ALL_TESTS();
}
