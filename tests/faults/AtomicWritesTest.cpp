// The settings file and "trace.ini" are replaced whole: a writer killed at any point leaves either
// the old or the new file, never a torn one, and the next writer is not held up by what the killed
// one left behind. A bounded number of kills at random moments of a writer that rewrites the file
// without pause.
#include <gtest/gtest.h>

#include "SpawnedProcess.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kKills = 40;
constexpr int kMostKills = 400;

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int RunToEnd(const std::vector<std::string> &argv)
{
    const testsupport::ChildEnd end = testsupport::Run(argv);
    return end.exitCode >= 0 ? end.exitCode : 128 + end.signal;
}

// Kills a writer that alternates between the contents `a` and `b` at random moments, and checks
// after each kill that the file is exactly one of them; a final complete write must still work.
void KillWhileWriting(const std::string &writer, const fs::path &file, const std::string &valueA,
                      const std::string &valueB)
{
    // One run of the writer that stores once, start-up included, sets the scale of the kill times:
    // they fall anywhere in the first few rewrites of each killed run.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunToEnd({writer, "once", valueB}), 0);
    const auto once = std::chrono::steady_clock::now() - started;
    const std::string contentB = ReadAll(file);
    ASSERT_EQ(RunToEnd({writer, "once", valueA}), 0);
    const std::string contentA = ReadAll(file);
    ASSERT_NE(contentA, contentB);

    std::mt19937 random(20261217);
    std::uniform_int_distribution<long long> delay(
        0, 4 * std::chrono::duration_cast<std::chrono::microseconds>(once).count());
    int unchanged = 0, changed = 0;
    bool holdsA = true;
    // Kills go on past the bounded number until both outcomes were seen, so that a machine whose
    // pace put every kill on the same side of the renames still tests both.
    for (int i = 0; i < kKills || ((unchanged == 0 || changed == 0) && i < kMostKills); ++i) {
        // The first rewrite of each run changes the file, so a kill in it is a kill mid-change.
        testsupport::SpawnedProcess run({writer, "loop", holdsA ? valueB : valueA, holdsA ? valueA : valueB});
        // The random moment of the kill, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        run.Signal(SIGKILL);
        run.Wait();
        const std::string now = ReadAll(file);
        ASSERT_TRUE(now == contentA || now == contentB)
            << "after kill " << i << " the file is torn (" << now.size() << " bytes, whole ones have "
            << contentA.size() << " and " << contentB.size() << ")";
        const bool nowA = now == contentA;
        (nowA == holdsA ? unchanged : changed)++;
        holdsA = nowA;
    }
    std::cout << "kills: " << unchanged << " left the old content, " << changed << " a new one\n";
    EXPECT_GT(unchanged, 0) << "no kill left the content its run found: this tested half";
    EXPECT_GT(changed, 0) << "no kill left a content its run wrote: this tested half";

    ASSERT_EQ(RunToEnd({writer, "once", valueB}), 0) << "a write after the kills failed";
    EXPECT_EQ(ReadAll(file), contentB);
    // A killed writer may leave its unfinished temporary copy beside the file; it is never the file.
    for (const fs::directory_entry &entry : fs::directory_iterator(file.parent_path()))
        if (entry.path() != file)
            std::cout << "left beside the file: " << entry.path().filename() << "\n";
}

// Lines of filler that every rewrite carries along, so that a rewrite takes long enough for the
// kills to land inside it.
std::string Filler(const std::string &prefix)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += prefix + std::to_string(i) + " the quick brown fox jumps over the lazy dog\n";
    return text;
}

} // namespace

TEST(AtomicWrites, TraceIniIsOldOrNewWhereverTheWriterIsKilled)
{
    const fs::path file = fs::path(Env("XDG_CONFIG_HOME")) / "trace.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "[TRACE]\nLevel=3\nOutputTo=\n\n[Notes]\n" << Filler("Line");
    KillWhileWriting(Env("QUILLSONG_TRACE_LEVEL_WRITER"), file, "3", "7");
}

TEST(AtomicWrites, SettingsFileIsOldOrNewWhereverTheWriterIsKilled)
{
    const fs::path file = fs::path(Env("XDG_CONFIG_HOME")) / "Quillsong" / "Quillsong.ini";
    fs::create_directories(file.parent_path());
    std::string filler;
    for (int i = 0; i < 2000; ++i)
        filler += "Note" + std::to_string(i) + "=the quick brown fox jumps over the lazy dog\n";
    std::ofstream(file, std::ios::binary) << "[Notes]\n" << filler << "\n[Settings]\nFormLeft=1\n";
    KillWhileWriting(Env("QUILLSONG_SETTINGS_WRITER"), file, "1200", "-4575");
}
