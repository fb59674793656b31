/*
 * Runs the trace functions from settings to output: trace.ini supplies the level and target of one
 * shared instance, messages pass a level filter and then an output, and TraceSetLevel writes the
 * level back to the file. Because the file is read when the instance is created, a test prepares
 * it first and calls TraceInit afterwards. Creation cases run in a child process, whose exit code
 * and two output streams carry the result. The others run in this process and have to release the
 * references they take, or the next test would get the old instance with its old settings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Mortise/Trace.h"
#include "MortiseTestSupport.h"

using namespace mortise_test;

namespace {

char g_module; // stands for the module handle handed to TraceInit

// ---------------------------------------------------------------------------------------------------
// Creation from "trace.ini", each case in a fresh process without a controlling terminal.

enum class Target { Debugger, Console, Refused };

// The child hands the level back as its exit code, so it has to lie within 0 to 255 and differ
// from 100, which marks a refused creation. A refused case does not use its level, and the others
// do not use refusal.
struct ConfigCase {
    const char *name;
    std::optional<std::string> ini; // nullopt: no file at all
    Target target;
    int level;           // level read at creation
    std::string refusal; // stderr text when creation is refused
};

// Gives the complete line with its line feed, because the tests compare the whole of stderr and
// not a part of it.
std::string UnknownLine(const std::string &value)
{
    return "Unknown trace OutputTo (" + value + ")\n";
}

class TraceConfigTest : public ::testing::TestWithParam<ConfigCase> { };

TEST_P(TraceConfigTest, CreationFollowsTheFile)
{
    const ConfigCase &c = GetParam();
    // Each case has to start without a file: an earlier child may have stored a level through
    // TraceSetLevel, and the case without a file relies on finding none.
    RemoveFile(TraceConfigPath());
    if (c.ini)
        WriteFile(TraceConfigPath(), *c.ini);

    const ChildResult result = RunInChild([] {
        HTRACE h = TraceInit(TRACE_VERSION, &g_module);
        if (h == nullptr)
            return 100;
        // Read before TraceSetLevel changes it, since the test wants the level that came from the
        // file.
        const int level = TraceGetLevel(h);
        TracePrintf(h, 1, "at-creation\n");
        // Setting level 1 makes the probe visible whatever the file said, and prints
        // "TraceLevel=1" itself.
        TraceSetLevel(h, 1);
        TracePrintf(h, 1, "probe %d\n", 7);
        TraceTerm(h);
        return level;
    });

    if (c.target == Target::Refused) {
        EXPECT_EQ(result.exitCode, 100);
        EXPECT_EQ(result.err, c.refusal);
        EXPECT_EQ(result.out, "");
        return;
    }
    EXPECT_EQ(result.exitCode, c.level);
    // With a file level of 3 the stream holds all three lines. With 0 the first is filtered out,
    // while the other two still appear because the level is 1 by then.
    const std::string expected = std::string(c.level >= 1 ? "at-creation\n" : "") + "TraceLevel=1\nprobe 7\n";
    // Debugger output is expected on stderr and console output on stdout. The other stream has to
    // stay empty, so text sent to both would fail.
    EXPECT_EQ(c.target == Target::Console ? result.out : result.err, expected);
    EXPECT_EQ(c.target == Target::Console ? result.err : result.out, "");
}

// Longer than both limits that apply to it. The fixed beginning of the line takes 24 of the 255
// characters, so 231 of these letters remain, and the closing bracket and line feed are cut off.
const std::string kLongValue(300, 'v');

// COM needs a digit right after it: COM1 and com7x are accepted and write to the debugger output,
// COM and COMX are refused. A missing or empty value also means the debugger output. A level of 12
// is taken from the file as it is, although TraceSetLevel refuses 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceConfigTest,
    ::testing::Values(ConfigCase{"NoFile", std::nullopt, Target::Debugger, 0, ""},
                      ConfigCase{"EmptySection", "[TRACE]\n", Target::Debugger, 0, ""},
                      ConfigCase{"EmptyValue", "[TRACE]\nOutputTo=\nLevel=2\n", Target::Debugger, 2, ""},
                      ConfigCase{"ConsoleLowerCase", "[trace]\nlevel=3\noutputto=console\n", Target::Console, 3, ""},
                      ConfigCase{"ConsoleQuoted", "[TRACE]\nOutputTo = \"Console\" \n", Target::Console, 0, ""},
                      ConfigCase{"Com1", "[TRACE]\r\nLevel=2\r\nOutputTo=COM1\r\n", Target::Debugger, 2, ""},
                      ConfigCase{"Com7x", "[TRACE]\nOutputTo=com7x\n", Target::Debugger, 0, ""},
                      ConfigCase{"LevelAboveNine", "[TRACE]\nLevel=12\n", Target::Debugger, 12, ""},
                      ConfigCase{"OtherSectionIgnored", "[OTHER]\nOutputTo=bogus\nLevel=5\n[TRACE]\nLevel=1\n",
                                 Target::Debugger, 1, ""},
                      ConfigCase{"ComAlone", "[TRACE]\nOutputTo=COM\n", Target::Refused, 0, UnknownLine("COM")},
                      ConfigCase{"ComX", "[TRACE]\nOutputTo=COMX\n", Target::Refused, 0, UnknownLine("COMX")},
                      ConfigCase{"Printer", "[TRACE]\nOutputTo=Printer\n", Target::Refused, 0, UnknownLine("Printer")},
                      // The value is read into 259 characters and the whole line cut to 255.
                      ConfigCase{"LongValue", "[TRACE]\nOutputTo=" + kLongValue + "\n", Target::Refused, 0,
                                 UnknownLine(kLongValue).substr(0, 255)}),
    [](const ::testing::TestParamInfo<ConfigCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST(TraceRefused, EveryNullHandleOperationRetriesAndFails)
{
    WriteFile(TraceConfigPath(), "[TRACE]\nOutputTo=COM\n");
    const ChildResult result = RunInChild([] {
        int failures = 0;
        // Each comparison adds 1 when its call fails: three calls answer -1, TraceLevelIsEnabled
        // answers 0. An exit code of 4 therefore means that all of them failed.
        failures += TraceGetLevel(nullptr) == -1;
        failures += TracePrintf(nullptr, 1, "lost\n") == -1;
        failures += TraceSetLevel(nullptr, 3) == -1;
        failures += TraceLevelIsEnabled(nullptr, 1) == 0;
        return failures;
    });
    EXPECT_EQ(result.exitCode, 4);
    // There is one line per call, because a refused creation is not remembered and the next null
    // handle tries again.
    EXPECT_EQ(result.err, UnknownLine("COM") + UnknownLine("COM") + UnknownLine("COM") + UnknownLine("COM"));
    EXPECT_EQ(result.out, "");
    // Nothing was stored either.
    EXPECT_EQ(ReadFile(TraceConfigPath()), "[TRACE]\nOutputTo=COM\n");
}

// ---------------------------------------------------------------------------------------------------
// In-process cases: every test ends the shared instance it made, so the next one reads the file anew.

class TraceTest : public ::testing::Test {
protected:
    // Gives a test that writes no file the default settings, whatever the test before it stored.
    void SetUp() override { RemoveFile(TraceConfigPath()); }

    HTRACE Open(const std::string &ini)
    {
        // The file has to be in place before TraceInit. If an instance were still alive, TraceInit
        // would return that one and this text would go unread.
        WriteFile(TraceConfigPath(), ini);
        return TraceInit(TRACE_VERSION, &g_module);
    }
};

// With a refused argument the level stays at 4, read at creation, and the file stays at 6, written
// later. The differing numbers show which of the two a result came from.
struct SetLevelCase {
    int argument;
    int result;
    int levelAfter;
    std::vector<std::string> reports;
    std::string fileAfter;
};

class TraceSetLevelTest : public TraceTest, public ::testing::WithParamInterface<SetLevelCase> { };

TEST_P(TraceSetLevelTest, ChangesStoresAndReports)
{
    const SetLevelCase &c = GetParam();
    HTRACE h = Open("[TRACE]\nLevel=4\n");
    ASSERT_NE(h, nullptr);
    // Someone edits the file behind the running instance; only a re-read (-1) picks that up.
    WriteFile(TraceConfigPath(), "[TRACE]\nLevel=6\n");
    // The filter has to follow the shared level here. A fixed one would also record the report of
    // the change to 0, which that case expects to be missing.
    Capture capture(Capture::kFollowShared);
    ASSERT_TRUE(capture.Install(h));

    EXPECT_EQ(TraceSetLevel(h, c.argument), c.result);
    EXPECT_EQ(TraceGetLevel(h), c.levelAfter);
    EXPECT_EQ(capture.Texts(), c.reports);
    EXPECT_EQ(ReadFile(TraceConfigPath()), c.fileAfter);
    // Reports are sent at level 1, so they get through at any new level except 0.
    for (const Message &m : capture.Messages())
        EXPECT_EQ(m.level, 1);
    EXPECT_EQ(TraceTerm(h), 0);
}

// Levels 0 to 9 can be set, and -1 asks for the file to be read again, which neither reports nor
// writes. 10 and -2 are the nearest values outside that range.
INSTANTIATE_TEST_SUITE_P(Cases, TraceSetLevelTest,
                         ::testing::Values(SetLevelCase{10, -1, 4, {}, "[TRACE]\nLevel=6\n"},
                                           SetLevelCase{-2, -1, 4, {}, "[TRACE]\nLevel=6\n"},
                                           SetLevelCase{-1, 0, 6, {}, "[TRACE]\nLevel=6\n"},
                                           // Level 0 is stored, and its own report is then disabled.
                                           SetLevelCase{0, 0, 0, {}, "[TRACE]\nLevel=0\n"},
                                           SetLevelCase{5, 0, 5, {"TraceLevel=5\n"}, "[TRACE]\nLevel=5\n"},
                                           SetLevelCase{9, 0, 9, {"TraceLevel=9\n"}, "[TRACE]\nLevel=9\n"}));

TEST_F(TraceTest, StoredLevelIsPlainTextThatANewInstanceReadsBack)
{
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    ASSERT_NE(h, nullptr);
    {
        // The block ends the capture of stderr before the later steps.
        StderrCapture err;
        EXPECT_EQ(TraceSetLevel(h, 7), 0);
        EXPECT_EQ(err.Take(), "TraceLevel=7\n");
    }
    EXPECT_EQ(ReadFile(TraceConfigPath()), "[TRACE]\nLevel=7\n");
    ASSERT_EQ(TraceTerm(h), 0);

    // Only [Other] has a Level key, so the instance has to start at 0 and not at 1. The new line
    // belongs after the last entry of [trace] and before the blank line that follows; the rest of
    // the text must not change.
    const std::string others = "; kept as it is\n[Other]\nLevel=1\n\n[trace]\nOutputTo=COM2\n\n[More]\nx = y\n";
    h = Open(others);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TraceGetLevel(h), 0);
    EXPECT_EQ(TraceSetLevel(h, 3), 0);
    EXPECT_EQ(ReadFile(TraceConfigPath()),
              "; kept as it is\n[Other]\nLevel=1\n\n[trace]\nOutputTo=COM2\nLevel=3\n\n[More]\nx = y\n");
    ASSERT_EQ(TraceTerm(h), 0);

    // Open is not used here, because it would overwrite the stored text that this step reads back.
    h = TraceInit(TRACE_VERSION, &g_module);
    EXPECT_EQ(TraceGetLevel(h), 3);
    EXPECT_EQ(TraceTerm(h), 0);
}

struct LevelCase {
    int instanceLevel;
    int messageLevel;
};

class TraceLevelTest : public TraceTest, public ::testing::WithParamInterface<LevelCase> { };

TEST_P(TraceLevelTest, BuiltInFilterShowsLevelsAboveZeroUpToTheInstanceLevel)
{
    const LevelCase &c = GetParam();
    HTRACE h = Open("[TRACE]\nLevel=" + std::to_string(c.instanceLevel) + "\n");
    ASSERT_NE(h, nullptr);
    // At instance level 9 a message of level 9 is shown and one of level 10 is not. Levels 0 and
    // -1 are not shown even at instance level 12.
    const bool shown = c.messageLevel > 0 && c.messageLevel <= c.instanceLevel;
    StderrCapture err;
    // Being filtered out is no error: the result is 0 whether or not the message is shown.
    EXPECT_EQ(TracePrintf(h, c.messageLevel, "message %d\n", c.messageLevel), 0);
    EXPECT_EQ(TraceOutput(h, c.messageLevel, "plain\n"), 0);
    EXPECT_EQ(err.Take(), shown ? "message " + std::to_string(c.messageLevel) + "\nplain\n" : "");
    EXPECT_EQ(TraceLevelIsEnabled(h, c.messageLevel) != 0, shown);
    EXPECT_EQ(TraceTerm(h), 0);
}

// Five instance levels and seven message levels give 35 cases, chosen around the borders: zero and
// below, equal levels, and levels just above.
std::vector<LevelCase> AllLevelCases()
{
    std::vector<LevelCase> cases;
    for (int instance : {0, 1, 3, 9, 12})
        for (int message : {-1, 0, 1, 3, 9, 10, 13})
            cases.push_back({instance, message});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceLevelTest, ::testing::ValuesIn(AllLevelCases()));

TEST_F(TraceTest, NoFileMeansLevelZeroAndNothingShown)
{
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TraceGetLevel(h), 0);
    StderrCapture err;
    for (int level = 0; level <= 9; ++level)
        EXPECT_EQ(TracePrintf(h, level, "level %d\n", level), 0);
    EXPECT_EQ(err.Take(), "");
    EXPECT_EQ(TraceTerm(h), 0);
}

TEST_F(TraceTest, LongMessageIsCutAt1023Characters)
{
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    // No file exists, so the instance level is 0. The capture still gets messages of level 1,
    // because it installs its own filter along with its output.
    Capture capture;
    ASSERT_TRUE(capture.Install(h));
    // The END at the tail tells a whole text from a cut one.
    const std::string longText = std::string(3000, 'x') + "END";
    EXPECT_EQ(TracePrintf(h, 1, "%s", longText.c_str()), 0);
    EXPECT_EQ(TracePrintf(h, 1, "%c%s", '<', longText.c_str()), 0);
    // TraceOutput formats nothing and so passes any length on whole.
    EXPECT_EQ(TraceOutput(h, 1, longText.c_str()), 0);
    const std::vector<std::string> texts = capture.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::string(1023, 'x'));
    // The limit applies to the finished text, not to each argument: "<" takes one character and
    // leaves 1022.
    EXPECT_EQ(texts[1], "<" + std::string(1022, 'x'));
    EXPECT_EQ(texts[2], longText);
    EXPECT_EQ(TraceTerm(h), 0);
}

TEST_F(TraceTest, HexadecimalValuesPrintWholeWithEightDigitsAtLeast)
{
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    Capture capture;
    ASSERT_TRUE(capture.Install(h));
    // The 8 is a minimum width, so 0xABC is padded to 00000ABC while 0x7F0012345678 keeps its
    // twelve digits. That value needs the l in the format and a 64-bit long; read as an int it
    // would lose its upper digits.
    TracePrintf(h, 1, "%08X|%08lX|%lX|%-4d|%5s|%u", 0xABCu, 0x7F0012345678ul, 0x1ul, 7, "ab", 42u);
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"00000ABC|7F0012345678|1|7   |   ab|42"});
    EXPECT_EQ(TraceTerm(h), 0);
}

struct SeenCall {
    TRACEUSER user = 0;
    // Starts at -1 so that a 0 found after the call must have been passed in and is not left over
    // from the reset.
    intptr_t reserved1 = -1;
    intptr_t reserved2 = -1;
    int calls = 0;
};
SeenCall g_seenLevel;
SeenCall g_seenOutput;

int RecordingLevel(TRACEUSER lpUser, int, intptr_t r1, intptr_t r2)
{
    // The right side is built before the assignment, so the count carries on while the other
    // values are replaced.
    g_seenLevel = {lpUser, r1, r2, g_seenLevel.calls + 1};
    // Nonzero means that the level is enabled, so the output callback is reached for any message.
    return 1;
}

int RecordingOutput(TRACEUSER lpUser, int, const char *, intptr_t r1, intptr_t r2)
{
    g_seenOutput = {lpUser, r1, r2, g_seenOutput.calls + 1};
    return 0;
}

int FailingOutput(TRACEUSER, int, const char *, intptr_t, intptr_t)
{
    // For an output callback nonzero means failure, whereas for a level callback it means yes.
    return 1;
}

TEST_F(TraceTest, CallbacksGetTheUserValueAndZeroReservedValues)
{
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    // The callbacks are plain functions without state of their own, so they record into globals,
    // which have to be emptied before use.
    g_seenLevel = {};
    g_seenOutput = {};
    // The last two arguments are nonzero, yet the callbacks have to see 0: these values are not
    // handed on.
    ASSERT_EQ(TraceSetCallback(h, 0x1234, RecordingLevel, RecordingOutput, 55, 66), 0);
    EXPECT_EQ(TracePrintf(h, 3, "x"), 0);
    EXPECT_EQ(g_seenLevel.user, 0x1234);
    EXPECT_EQ(g_seenLevel.reserved1, 0);
    EXPECT_EQ(g_seenLevel.reserved2, 0);
    EXPECT_EQ(g_seenOutput.user, 0x1234);
    EXPECT_EQ(g_seenOutput.reserved1, 0);
    EXPECT_EQ(g_seenOutput.reserved2, 0);
    EXPECT_EQ(g_seenOutput.calls, 1);

    // A failing output makes both entry points fail; nothing is retried.
    ASSERT_EQ(TraceSetCallback(h, 0, RecordingLevel, FailingOutput, 0, 0), 0);
    EXPECT_EQ(TracePrintf(h, 1, "x"), -1);
    EXPECT_EQ(TraceOutput(h, 1, "x"), -1);
    EXPECT_EQ(TraceOutput(h, 1, nullptr), -1);
    EXPECT_EQ(TraceTerm(h), 0);
}

struct HalfCase {
    TRACELEVELPROC level;
    TRACEOUTPUTPROC output;
};

class TraceHalfCallbackTest : public TraceTest, public ::testing::WithParamInterface<HalfCase> { };

TEST_P(TraceHalfCallbackTest, OneCallbackAloneRestoresTheBuiltInPair)
{
    HTRACE h = Open("[TRACE]\nLevel=2\n");
    ASSERT_NE(h, nullptr);
    // The capture's level 9 and the instance's level 2 lie on either side of message level 5, so
    // whether that message gets through tells which filter is in force.
    Capture capture(9);
    ASSERT_TRUE(capture.Install(h));
    TracePrintf(h, 5, "captured\n");
    ASSERT_EQ(capture.Texts(), std::vector<std::string>{"captured\n"});

    // A single null callback drops the other one as well, and the call still succeeds.
    ASSERT_EQ(TraceSetCallback(h, 0x99, GetParam().level, GetParam().output, 0, 0), 0);
    StderrCapture err;
    // The built-in filter follows the instance's level 2 again, and the built-in output (which fails
    // without the instance as user value) writes to the debugger output.
    EXPECT_EQ(TracePrintf(h, 5, "filtered\n"), 0);
    EXPECT_EQ(TracePrintf(h, 2, "built-in\n"), 0);
    EXPECT_EQ(err.Take(), "built-in\n");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"captured\n"});
    EXPECT_EQ(TraceTerm(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceHalfCallbackTest,
                         ::testing::Values(HalfCase{Capture::Level, nullptr}, HalfCase{nullptr, Capture::Output},
                                           HalfCase{nullptr, nullptr}));

TEST_F(TraceTest, InitCountsReferencesAndTermEndsOnTheLast)
{
    HTRACE first = TraceInit(TRACE_VERSION, &g_module);
    ASSERT_NE(first, nullptr);
    HTRACE second = TraceInit(TRACE_VERSION, &first); // the module handle of a later call is not used
    EXPECT_EQ(second, first);
    ASSERT_EQ(TraceSetLevel(first, 0), 0);

    // Two calls of TraceInit need two of TraceTerm. This one only lowers the count, so the level
    // can still be read.
    EXPECT_EQ(TraceTerm(first), 0);
    EXPECT_EQ(TraceGetLevel(first), 0); // still alive
    EXPECT_EQ(TraceTerm(first), 0);
    // Ended: the old handle names nothing any more.
    EXPECT_EQ(TraceGetLevel(first), -1);
    EXPECT_EQ(TraceTerm(first), -1);
}

TEST_F(TraceTest, WrongVersionOrNullModuleLeavesTheSharedInstanceAlone)
{
    HTRACE h = Open("[TRACE]\nLevel=4\n");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(TraceInit(0x101, &g_module), nullptr);
    EXPECT_EQ(TraceInit(TRACE_VERSION, nullptr), nullptr);
    EXPECT_EQ(TraceGetLevel(h), 4);
    // The count did not move: one TraceTerm ends the instance.
    EXPECT_EQ(TraceTerm(h), 0);
    EXPECT_EQ(TraceGetLevel(h), -1);
}

TEST_F(TraceTest, NullHandleCreatesTheSharedInstanceOnDemand)
{
    WriteFile(TraceConfigPath(), "[TRACE]\nLevel=8\n");
    // Creates the instance and leaves a reference behind. TraceInit then adds a second, so two
    // calls of TraceTerm are needed, and the one with a null handle releases a reference to the
    // shared instance.
    EXPECT_EQ(TraceGetLevel(nullptr), 8);
    HTRACE h = TraceInit(TRACE_VERSION, &g_module);
    EXPECT_EQ(TraceGetLevel(h), 8);
    EXPECT_EQ(TraceTerm(h), 0);
    EXPECT_EQ(TraceTerm(nullptr), 0); // the on-demand reference
    // Asked with the old handle, because a null one would create a new instance.
    EXPECT_EQ(TraceGetLevel(h), -1);
}

TEST_F(TraceTest, AHandleThatNamesNoInstanceIsRefused)
{
    // Gives the handle 256 readable zero bytes to point at, so a check that looks at the first
    // fields behind it stays inside this object.
    struct {
        char bytes[256] = {};
    } notAnInstance;
    HTRACE bogus = reinterpret_cast<HTRACE>(&notAnInstance);
    StderrCapture err;
    EXPECT_EQ(TraceGetLevel(bogus), -1);
    EXPECT_EQ(TraceSetLevel(bogus, 3), -1);
    EXPECT_EQ(TraceLevelIsEnabled(bogus, 1), 0);
    EXPECT_EQ(TracePrintf(bogus, 1, "x"), -1);
    EXPECT_EQ(TraceOutput(bogus, 1, "x"), -1);
    EXPECT_EQ(TraceSetCallback(bogus, 0, Capture::Level, Capture::Output, 0, 0), -1);
    EXPECT_EQ(TraceTerm(bogus), -1);
    EXPECT_EQ(err.Take(), "");
    // SetUp removed the file, so its absence shows that the refused TraceSetLevel stored nothing.
    EXPECT_FALSE(FileExists(TraceConfigPath()));
}

} // namespace
