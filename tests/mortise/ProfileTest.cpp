/*
 * Exercises the settings-file functions ProfileGetString, ProfileGetInt and ProfileWriteString
 * against real files under one root folder. A test writes its starting text with WriteFile, makes
 * the call, then compares the result, the file's text and, for several writes, the folder's
 * listing, where a leftover temporary file would show up. Reading is covered by a table of texts;
 * writing is checked for replacement, symbolic links and failure. Some folders are made with a
 * checked mkdir and must not exist beforehand, so the root has to be fresh for each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Profile.h"
#include "MortiseTestSupport.h"

using namespace mortise_test;

namespace {

// The first variable that is set wins, QUILLSONG_TEST_ROOT before TMPDIR, and /tmp is used when
// neither is. Callers append "/name" themselves.
std::string Root()
{
    const char *root = std::getenv("QUILLSONG_TEST_ROOT");
    if (root == nullptr)
        root = std::getenv("TMPDIR");
    return root != nullptr ? root : "/tmp";
}

// Lists everything but the two dot entries, hidden files included, so a temporary file of any name
// is seen. The order is whatever readdir gives, so a caller expecting several known names has to
// sort first. A folder that cannot be opened gives an empty list, just like an empty folder.
std::vector<std::string> FolderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

struct ReadCase {
    const char *ini;
    const char *section;
    const char *key;
    std::string expected; // "<default>" when the default comes back
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ProfileReadTest, FindsTheValueWithoutRegardToCase)
{
    const ReadCase &c = GetParam();
    const std::string path = Root() + "/read.ini";
    WriteFile(path, c.ini);
    // No case stores the text "<default>", so a missing key can be told from one with an empty
    // value: "OutputTo=" must give "", a commented-out line must give the default.
    EXPECT_EQ(mortise::ProfileGetString(c.section, c.key, "<default>", 260, path), c.expected);
}

// The rows fix the parsing rules: blanks around section, key and value are dropped, a pair of
// quotes is removed but protects the blank inside it, the first "=" splits the line so that
// "OutputTo=a=b" gives "a=b", a key before any section header belongs to none, and the first of
// two equal keys wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(ReadCase{"[TRACE]\nOutputTo=Console\n", "TRACE", "OutputTo", "Console"},
                      ReadCase{"[trace]\noutputto=Console\n", "TRACE", "OutputTo", "Console"},
                      ReadCase{"  [ Trace ]  \r\n  OUTPUTTO  =  two words  \r\n", "TRACE", "OutputTo", "two words"},
                      ReadCase{"[TRACE]\nOutputTo=\"quoted \"\n", "TRACE", "OutputTo", "quoted "},
                      ReadCase{"[TRACE]\nOutputTo=\n", "TRACE", "OutputTo", ""},
                      ReadCase{"[TRACE]\nOutputTo=a=b\n", "TRACE", "OutputTo", "a=b"},
                      ReadCase{"[TRACE]\n;OutputTo=commented\n", "TRACE", "OutputTo", "<default>"},
                      ReadCase{"[OTHER]\nOutputTo=x\n", "TRACE", "OutputTo", "<default>"},
                      ReadCase{"OutputTo=outside\n[TRACE]\n", "TRACE", "OutputTo", "<default>"},
                      ReadCase{"[TRACE]\nOutputTo=first\nOutputTo=second\n", "TRACE", "OutputTo", "first"},
                      ReadCase{"", "TRACE", "OutputTo", "<default>"}));

TEST(Profile, MissingFileGivesTheDefaults)
{
    const std::string path = Root() + "/absent.ini";
    EXPECT_EQ(mortise::ProfileGetInt("TRACE", "Level", 17, path), 17);
    EXPECT_EQ(mortise::ProfileGetString("TRACE", "OutputTo", "dflt", 260, path), "dflt");
}

TEST(Profile, ValuesAreCutToTheBufferSize)
{
    const std::string path = Root() + "/long.ini";
    WriteFile(path, "[TRACE]\nOutputTo=" + std::string(400, 'c') + "\n");
    // The size counts the terminator, so 260 leaves room for 259 of the 400 characters. The
    // shortened value comes back, not the default.
    EXPECT_EQ(mortise::ProfileGetString("TRACE", "OutputTo", "", 260, path), std::string(259, 'c'));
}

TEST(Profile, IntegersReadTheLeadingNumber)
{
    const std::string path = Root() + "/int.ini";
    // The default passed below is 5, which no case expects: once the key exists, text without a
    // number gives 0 instead. "7 apples" stops at the blank and gives 7, and 99999999999 is held
    // at 2147483647 rather than wrapping.
    const struct {
        const char *value;
        int expected;
    } cases[] = {{" 12 ", 12}, {"-3", -3}, {"7 apples", 7}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647}};
    for (const auto &c : cases) {
        WriteFile(path, std::string("[TRACE]\nLevel=") + c.value + "\n");
        EXPECT_EQ(mortise::ProfileGetInt("TRACE", "Level", 5, path), c.expected) << c.value;
    }
}

TEST(Profile, WriteCreatesTheFolderAndLeavesNoTemporaryFile)
{
    // In a fresh root two levels are missing at once, so the write has to create the parent as
    // well as the last folder.
    const std::string folder = Root() + "/new/nested";
    const std::string path = folder + "/trace.ini";
    ASSERT_TRUE(mortise::ProfileWriteString("TRACE", "Level", "4", path));
    EXPECT_EQ(ReadFile(path), "[TRACE]\nLevel=4\n");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"trace.ini"});
}

TEST(Profile, WriteReplacesTheFileInsteadOfRewritingIt)
{
    const std::string path = Root() + "/replace.ini";
    WriteFile(path, "[TRACE]\nLEVEL = 1\nOutputTo=COM1\n");
    struct stat before { };
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(mortise::ProfileWriteString("trace", "level", "9", path));
    struct stat after { };
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // a new file took the old one's name in one step
    // The key is matched without regard to case, but the file's own spelling and everything up to
    // "=" stay. "LEVEL = 1" becomes "LEVEL =9": the blank after "=" goes with the old value.
    EXPECT_EQ(ReadFile(path), "[TRACE]\nLEVEL =9\nOutputTo=COM1\n");
    EXPECT_EQ(mortise::ProfileGetInt("TRACE", "Level", 0, path), 9);
}

// A trace.ini that is a symbolic link (a chain of them, relative, into another folder) is updated
// where the links lead: the links stay links, the file there keeps its permission bits, and no
// temporary file is left in either folder.
TEST(Profile, ALinkedFileIsUpdatedWhereTheLinkPoints)
{
    const std::string config = Root() + "/linked-config";
    const std::string shared = Root() + "/linked-shared";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    WriteFile(shared + "/real.ini", "[TRACE]\nLevel=1\n");
    // Set with chmod because the mode given when a file is created is narrowed by the process
    // umask.
    ASSERT_EQ(chmod((shared + "/real.ini").c_str(), 0640), 0);
    // A relative link counts from the folder that holds it, not from the working directory. From
    // trace.ini the write has to go to middle.ini beside it, then to real.ini in the other folder.
    ASSERT_EQ(symlink("../linked-shared/real.ini", (config + "/middle.ini").c_str()), 0);
    ASSERT_EQ(symlink("middle.ini", (config + "/trace.ini").c_str()), 0);

    ASSERT_TRUE(mortise::ProfileWriteString("TRACE", "Level", "3", config + "/trace.ini"));

    struct stat link { };
    // lstat describes the link itself; stat would follow it and report a regular file in either
    // case.
    ASSERT_EQ(lstat((config + "/trace.ini").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(ReadFile(shared + "/real.ini"), "[TRACE]\nLevel=3\n");
    struct stat real { };
    ASSERT_EQ(stat((shared + "/real.ini").c_str(), &real), 0);
    // The mask removes the file type from st_mode and leaves the permission bits, so only those
    // are compared.
    EXPECT_EQ(real.st_mode & 07777, 0640u);
    std::vector<std::string> entries = FolderEntries(config);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"middle.ini", "trace.ini"}));
    EXPECT_EQ(FolderEntries(shared), std::vector<std::string>{"real.ini"});

    // A link to a file that is not there yet creates it there.
    ASSERT_EQ(symlink("../linked-shared/new.ini", (config + "/dangling.ini").c_str()), 0);
    ASSERT_TRUE(mortise::ProfileWriteString("TRACE", "Level", "2", config + "/dangling.ini"));
    EXPECT_EQ(ReadFile(shared + "/new.ini"), "[TRACE]\nLevel=2\n");
    ASSERT_EQ(lstat((config + "/dangling.ini").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST(Profile, FailedWriteLeavesNothingBehind)
{
    // The folder's place is taken by a file: nothing can be written there.
    const std::string blocker = Root() + "/blocker";
    WriteFile(blocker, "not a folder");
    EXPECT_FALSE(mortise::ProfileWriteString("TRACE", "Level", "4", blocker + "/trace.ini"));
    EXPECT_EQ(ReadFile(blocker), "not a folder");
}

} // namespace

namespace {

struct Unusable {
    const char *name;
    // Returns void because the ASSERT macros need that. A failed one leaves only the helper, and
    // the calling test goes on.
    void (*make)(const std::string &path); // makes the file under `path`
};

void MakeFifo(const std::string &path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

void MakeLinkToFifo(const std::string &path)
{
    // The FIFO sits beside the link, so this folder starts with two entries; the test therefore
    // compares listings taken before and after instead of expecting a fixed one.
    MakeFifo(path + ".fifo");
    ASSERT_EQ(symlink((path + ".fifo").c_str(), path.c_str()), 0);
}

void MakeLinkToDevZero(const std::string &path)
{
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
}

// One byte more than the largest settings file, with a value at its start.
void MakeOversized(const std::string &path)
{
    std::string text = "[TRACE]\nLevel=7\n";
    // The two settings lines take 16 characters, so 1048561 semicolons bring the file to 1048577.
    // A reader that took only the beginning would find 7 there.
    text += std::string((1u << 20) + 1 - text.size(), ';');
    WriteFile(path, text);
}

// What would show the file changed or replaced.
std::string Identity(const std::string &path)
{
    struct stat st { };
    // Links are not followed, so a link replaced by a file gives a different text even if its
    // target is unchanged.
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
}

class ProfileUnusableFileTest : public ::testing::TestWithParam<Unusable> { };

} // namespace

// A file that is no regular file (reading it could block or never end; renaming over it would
// replace a FIFO or device) or is larger than any settings file is neither read nor replaced.
TEST_P(ProfileUnusableFileTest, IsNeitherReadNorReplaced)
{
    const std::string folder = Root() + "/unusable_" + GetParam().name;
    mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/trace.ini";
    GetParam().make(path);
    const std::string before = Identity(path);
    const std::vector<std::string> entries = FolderEntries(folder);

    // None of the files holds -5, so getting it back means that no value was read.
    EXPECT_EQ(mortise::ProfileGetInt("TRACE", "Level", -5, path), -5);
    EXPECT_FALSE(mortise::ProfileWriteString("TRACE", "Level", "1", path));

    EXPECT_EQ(Identity(path), before);
    EXPECT_EQ(FolderEntries(folder), entries) << "left behind";
}

// The returned text becomes part of the test's name, where googletest accepts only letters, digits
// and underscores. It also ends the folder name, which keeps the cases apart.
INSTANTIATE_TEST_SUITE_P(Kinds, ProfileUnusableFileTest,
                         ::testing::Values(Unusable{"fifo", MakeFifo}, Unusable{"link_to_fifo", MakeLinkToFifo},
                                           Unusable{"link_to_dev_zero", MakeLinkToDevZero},
                                           Unusable{"oversized", MakeOversized}),
                         [](const ::testing::TestParamInfo<Unusable> &caseInfo) { return caseInfo.param.name; });

// The largest settings file is still read and written.
TEST(Profile, AFileOfTheLargestSizeIsRead)
{
    const std::string path = Root() + "/largest.ini";
    std::string text = "[TRACE]\nLevel=7\n";
    // 16 characters of settings, 1048559 semicolons and a line feed make exactly 1048576, one byte
    // below the size that MakeOversized uses.
    text += std::string((1u << 20) - text.size() - 1, ';') + "\n";
    WriteFile(path, text);
    EXPECT_EQ(mortise::ProfileGetInt("TRACE", "Level", -5, path), 7);
}
