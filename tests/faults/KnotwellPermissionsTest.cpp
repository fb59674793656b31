// knotwell's destination under file permissions, which count only for a user other than root: a
// write-protected destination is refused and stays as it was, and so is a writable destination in
// a folder where no new file may be made (the join could not replace it as a whole).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Unprivileged.h"
#include "WavFixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(KnotwellPermissions, AWriteProtectedDestinationIsRefusedAndKept)
{
    const std::string folder = wavtest::ScratchPath("protected");
    fs::create_directories(folder);
    const std::string a = folder + "/a.wav", out = folder + "/out.wav";
    wavtest::WriteWav(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000, 1);
    wavtest::WriteWav(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 2);
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    const std::string before = wavtest::ReadBytes(out);

    const wavtest::ProcessResult r = wavtest::Run({wavtest::KnotwellProgram(), a, out});

    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.out.find("knotwell: unable to create file: " + out + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(wavtest::ReadBytes(out), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "a file was left behind";
}

// The file could be written in place, but a failure half way would then leave it cut short: it
// is refused with the reason, exactly as it was, whatever the run would have done.
TEST(KnotwellPermissions, AWritableFileInAClosedFolderIsRefusedAndKept)
{
    const std::string folder = wavtest::ScratchPath("closed");
    fs::create_directories(folder);
    const std::string a = wavtest::ScratchPath("closed-a.wav"), out = folder + "/out.wav";
    wavtest::WriteWav(a, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100000, 3);
    wavtest::WriteWav(out, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300, 4);
    const std::string before = wavtest::ReadBytes(out);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    // A whole join, and one that a file size limit cuts short.
    for (const int64_t limit : {int64_t{0}, int64_t{16384}}) {
        SCOPED_TRACE(limit);
        const wavtest::ProcessResult r = wavtest::Run({wavtest::KnotwellProgram(), a, out}, limit);

        EXPECT_EQ(r.exitCode, 255);
        std::string expected = "knotwell: cannot replace " + out;
        expected += " safely: its folder is not writable\nknotwell: unable to create file: ";
        expected += out;
        expected += '\n';
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(wavtest::ReadBytes(out), before);
    }
    // A new name there: nothing to replace, and nothing may be made.
    const std::string fresh = folder + "/new.wav";
    const wavtest::ProcessResult r = wavtest::Run({wavtest::KnotwellProgram(), a, fresh});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out,
              "knotwell: cannot create " + fresh
                  + ": Permission denied\n"
                    "knotwell: unable to create file: "
                  + fresh + "\n");
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a file was left behind";
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!BecomeUnprivileged())
        return 1;
    return RUN_ALL_TESTS();
}
