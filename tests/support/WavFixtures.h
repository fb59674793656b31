// Shared by the WAV layer and joiner tests: make WAV files with libsndfile, read them back with
// libsndfile and sox, and run programs as real processes.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wavtest {

// The value of an environment variable the test harness sets (QUILLSONG_PROGRAM_DIR, XDG_CONFIG_HOME...);
// throws, failing the test with the variable's name, when it is not set.
std::string HarnessVariable(const char *name);

// The built knotwell, in the program folder the harness names.
std::string KnotwellProgram();

// A folder of its own under the test's TMPDIR, made on first use.
std::string ScratchDir();
std::string ScratchPath(const std::string &name);

// Writes `frames` frames of a test signal with libsndfile; `seed` makes every file's sound differ.
void WriteWav(const std::string &path, int format, sf_count_t frames, int seed, int rate = 8000, int channels = 1);

struct WavContent {
    SF_INFO info{};
    std::vector<double> samples; // as libsndfile reads them, full scale = 1.0
    std::vector<short> shorts;   // the same, as 16-bit values
};

// What libsndfile reads from a file; nullopt when it cannot open it.
std::optional<WavContent> ReadWav(const std::string &path);

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] (a path, no search) with the given arguments. `fileSizeLimit` > 0 caps the size of
// every file the process writes, as a full disk would (writes beyond it fail; the signal is ignored).
ProcessResult Run(const std::vector<std::string> &argv, int64_t fileSizeLimit = 0);

// sox's opinion of a file: its sample count per channel (soxi -s), and its samples as 16-bit values.
std::optional<int64_t> SoxiSamples(const std::string &path);
std::optional<int> SoxiRate(const std::string &path);
std::optional<std::vector<short>> SoxShorts(const std::string &path);

std::string ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::string &bytes);

} // namespace wavtest
