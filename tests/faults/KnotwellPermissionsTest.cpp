// knotwell's destination under file permissions, which count only for a user other than root: a
// write-protected destination is refused and stays as it was; a writable destination in a folder
// where no new file may be made is still written, in place, as it always could be.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Unprivileged.h"
#include "WavFixtures.h"

namespace fs = std::filesystem;

namespace {

std::string Knotwell() { return std::string(std::getenv("QUILLSONG_PROGRAM_DIR")) + "/knotwell"; }

TEST(KnotwellPermissions, AWriteProtectedDestinationIsRefusedAndKept)
{
    const std::string folder = wavtest::ScratchPath("protected");
    fs::create_directories(folder);
    const std::string a = folder + "/a.wav", out = folder + "/out.wav";
    wavtest::WriteWav(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1);
    wavtest::WriteWav(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 2);
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    const std::string before = wavtest::ReadBytes(out);

    const wavtest::ProcessResult r = wavtest::Run({Knotwell(), a, out});

    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("knotwell: unable to create file: " + out + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(wavtest::ReadBytes(out), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "a file was left behind";
}

TEST(KnotwellPermissions, AWritableFileInAClosedFolderIsWrittenInPlace)
{
    const std::string folder = wavtest::ScratchPath("closed");
    fs::create_directories(folder);
    const std::string a = wavtest::ScratchPath("closed-a.wav"), out = folder + "/out.wav";
    wavtest::WriteWav(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 3);
    wavtest::WriteWav(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 4);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    const wavtest::ProcessResult r = wavtest::Run({Knotwell(), a, out});
    chmod(folder.c_str(), 0755);

    EXPECT_EQ(r.exitCode, 0) << r.out;
    auto joined = wavtest::ReadWav(out);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->info.frames, 1000);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!BecomeUnprivileged())
        return 1;
    return RUN_ALL_TESTS();
}
