// The tests' own child processes: what a run reports must be how the child really ended, or a
// failing program would pass for a working one.
#include <gtest/gtest.h>

#include "SpawnedProcess.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

using testsupport::ChildEnd;
using testsupport::SpawnOptions;
using testsupport::Stream;

namespace {

struct Case {
    const char *name;
    std::string script;
    std::vector<std::string> environment;
    Stream output;
    bool ended;
    int exitCode;
    int signal;
    std::string out;
    std::string err;
};

class SpawnedProcessCases : public testing::TestWithParam<Case> { };

} // namespace

TEST_P(SpawnedProcessCases, TheEndIsTheChildsOwn)
{
    const Case &c = GetParam();
    // The test's own SIGPIPE is ignored: the child must still get the default action.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    SpawnOptions options;
    options.environment = c.environment;
    options.output = c.output;
    const ChildEnd end = testsupport::Run({"sh", "-c", c.script}, options, std::chrono::seconds(c.ended ? 300 : 1));
    ::signal(SIGPIPE, previous);
    EXPECT_EQ(end.ended, c.ended);
    EXPECT_EQ(end.exitCode, c.exitCode);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.out, c.out);
    EXPECT_EQ(end.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SpawnedProcessCases,
    testing::Values(
        Case{"exit_code", "echo out; echo err >&2; exit 7", {}, Stream::Captured, true, 7, 0, "out\n", "err\n"},
        Case{"signal", "kill -TERM $$", {}, Stream::Captured, true, -1, SIGTERM, "", ""},
        // Far longer than the limit: the wait gives up, kills it, and says so.
        Case{"hang", "exec sleep 60", {}, Stream::Captured, false, -1, SIGKILL, "", ""},
        Case{"environment",
             "printf '%s %s' \"$HOME\" \"$ADDED\"",
             {"HOME=/elsewhere", "ADDED=yes"},
             Stream::Captured,
             true,
             0,
             0,
             "/elsewhere yes",
             ""},
        Case{"discarded", "echo out; echo err >&2", {}, Stream::Discarded, true, 0, 0, "", "err\n"},
        Case{"closed_pipe", "exec printf x", {}, Stream::ClosedPipe, true, -1, SIGPIPE, "", ""}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(SpawnedProcess, AStoppedChildIsSeenStoppedAndGoesOn)
{
    testsupport::SpawnedProcess child(std::vector<std::string>{"sh", "-c", "kill -STOP $$; exit 3"});
    ASSERT_TRUE(child.WaitForStop());
    child.Signal(SIGCONT);
    const ChildEnd end = child.Wait();
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.exitCode, 3);
}

TEST(SpawnedProcess, AChildThatEndsIsNotTakenForStopped)
{
    testsupport::SpawnedProcess child(std::vector<std::string>{"sh", "-c", "exit 4"});
    EXPECT_FALSE(child.WaitForStop());
    EXPECT_EQ(child.Wait().exitCode, 4);
}

// A look at whether it ended leaves a running child running, and keeps the end of one that did.
TEST(SpawnedProcess, ALookAtItsEndLeavesItRunning)
{
    testsupport::SpawnedProcess running(std::vector<std::string>{"sleep", "600"});
    EXPECT_FALSE(running.EndedWithin(std::chrono::milliseconds(0)));
    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait().signal, SIGTERM);

    testsupport::SpawnedProcess ending(std::vector<std::string>{"sh", "-c", "exit 5"});
    EXPECT_TRUE(ending.EndedWithin(testsupport::kHangGuard));
    const ChildEnd end = ending.Wait();
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.exitCode, 5);
}

TEST(SpawnedProcess, AForkedFunctionGivesItsResultAndOutput)
{
    testsupport::SpawnedProcess child([] {
        std::printf("from the copy");
        return 5;
    });
    const ChildEnd end = child.Wait();
    EXPECT_EQ(end.exitCode, 5);
    EXPECT_EQ(end.out, "from the copy");
}

// The input reaches the child byte for byte and then ends (cat returns): a NUL, no newline at the
// end, more than a pipe holds, nothing at all.
TEST(SpawnedProcess, TheChildReadsItsInputToItsEnd)
{
    using namespace std::string_literals;
    for (const std::string &input : {"two\nlines\0and a NUL"s, std::string(300000, 'x'), std::string()}) {
        SpawnOptions options;
        options.input = input;
        const ChildEnd end = testsupport::Run({"sh", "-c", "cat; echo end"}, options);
        EXPECT_EQ(end.exitCode, 0) << input.size();
        EXPECT_EQ(end.out, input + "end\n") << input.size();
    }
}

TEST(SpawnedProcess, AFileSizeLimitCutsWritesWithoutKilling)
{
    const char *tmp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): nothing sets it meanwhile
    const std::string file = std::string(tmp != nullptr ? tmp : "/tmp") + "/capped";
    SpawnOptions options;
    options.fileSizeLimit = 100;
    const ChildEnd end = testsupport::Run({"sh", "-c", "exec head -c 10000 /dev/zero >\"$0\"", file}, options);
    EXPECT_EQ(end.signal, 0);
    EXPECT_NE(end.exitCode, 0);
    struct stat st { };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100);
}

TEST(SpawnedProcess, WaitingForAnotherProcessesChildLearnsNothing)
{
    // Not our child: no end to collect, told at once. Returning at all is the proof, as the limit
    // is far beyond the test's own time-out.
    EXPECT_FALSE(testsupport::WaitForEnd(1, std::chrono::hours(24)).has_value());
}
