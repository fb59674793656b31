// Our TTY decoder (quillsong-convert --decode) against `minimodem --rx tdd`:
//  - character error rates on the same recordings, ours and minimodem's own transmission, clean
//    and with white noise at 20, 12, 6, 3 and 0 dB signal-to-noise (fixed seeds, so every run
//    hears the same noise). Targets: never above minimodem on any file; zero on letters and
//    spaces down to 3 dB.
//  - the time to decode a 10,000-character recording, paired runs, medians, against minimodem and
//    the V.18 harness (spandsp's receiver). Target: faster than every peer.
//  - an hour of sound at 48 kHz: time and peak memory, which must not grow with the length.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the converter, minimodem and, where it is built, the V.18 harness as child processes, and
// judges them by what they print, how long they take and how much memory they use. Recordings made
// from known texts, some with noise added through libsndfile, go to the decoders as files; the
// decoded text comes back through a pipe and is compared with the original by edit distance. All
// files live in one temporary folder, removed at the end. The hour-long test has to come before
// the others, because later work enlarges this process.
extern char **environ;

namespace {

// Result of one child process. `ok` is true only for a normal exit with status 0; `out` keeps
// whatever was read even when the child failed, and `seconds` and `peakKiB` stay 0 when it never
// started.
struct Run {
    std::string out;
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs `argv` with `input` (a file, or nothing) on standard input; its standard output, wall time
// and peak memory.
Run run(const std::vector<std::string> &argv, const std::string &input = "/dev/null")
{
    // posix_spawnp wants a null-terminated array of non-const pointers; these point into the
    // strings of `argv`, which outlive the call.
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    Run result;
    if (pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    // File actions run in the child in the order they are added: the pipe's write end becomes
    // standard output, then the read end, which only the parent uses, is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its own write end before reading: while any copy is open, read never
    // reports end of file and the loop below would hang. If the spawn failed, this was the last
    // copy and the loop ends at once.
    close(pipeFds[1]);
    char buffer[65536];
    ssize_t n;
    // The pipe is drained before waiting. The other way round, a child with more output than the
    // pipe holds would block in write while this process blocked in wait4.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (!started)
        return result;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        // The clock covers starting the program, reading its output and its exit, so start-up
        // counts for every program measured.
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.peakKiB = usage.ru_maxrss;
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return result;
}

std::string writeFile(const std::filesystem::path &name, const std::string &text)
{
    if (FILE *file = std::fopen(name.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return name.string();
}

// `samples` (interleaved), `times` over, as a WAV file in `format`.
bool writeWav(const std::string &path, int rate, int channels, int format, const std::vector<float> &samples,
              int times = 1)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE *out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    // The same samples are written again for each repetition, so a long file needs no more memory
    // here than one copy. libsndfile counts in frames, one sample per channel, hence the division
    // by `channels`.
    for (int i = 0; i < times; ++i)
        sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    return sf_close(out) == 0;
}

// The whole file, interleaved; empty when it cannot be read.
std::vector<float> readWav(const std::string &path, SF_INFO &info)
{
    // libsndfile expects the format field to be zero when it opens an ordinary file for reading,
    // so values left from an earlier use are cleared first.
    info = SF_INFO{};
    SNDFILE *in = sf_open(path.c_str(), SFM_READ, &info);
    if (in == nullptr)
        return {};
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(in, samples.data(), info.frames);
    sf_close(in);
    return samples;
}

// Adds white noise at `snrDb` below the level of the signal (its mean power where it sounds),
// writes 32-bit float so nothing clips.
bool addNoise(const std::string &clean, const std::string &noisy, double snrDb, unsigned seed)
{
    SF_INFO info{};
    std::vector<float> samples = readWav(clean, info);
    if (samples.empty())
        return false;
    // Mean power is taken only over samples above 1e-4, so pauses in the recording do not lower
    // the signal level and with it the noise. The noise itself is added everywhere, pauses
    // included.
    double power = 0;
    size_t sounding = 0;
    for (float s : samples) {
        if (std::fabs(s) > 1e-4f) {
            power += double(s) * s;
            ++sounding;
        }
    }
    power /= static_cast<double>(std::max<size_t>(sounding, 1));
    std::mt19937_64 random(seed);
    // The deviation is the square root of the noise power. A sine of amplitude 0.5 has power
    // 0.125: at 20 dB the noise gets 0.00125, a deviation of about 0.035; at 0 dB it gets the full
    // 0.125, about 0.354.
    std::normal_distribution<double> gauss(0.0, std::sqrt(power / std::pow(10.0, snrDb / 10.0)));
    for (float &s : samples)
        s = static_cast<float>(s + gauss(random));
    return writeWav(noisy, info.samplerate, info.channels, SF_FORMAT_FLOAT, samples);
}

// Levenshtein distance over characters.
size_t editDistance(const std::string &a, const std::string &b)
{
    // One row of the table is enough: before its update row[j] still belongs to the previous
    // character of `a`, and `diagonal` saves the previous row's value at j - 1, which has just
    // been overwritten. For "AB" against "B" the row goes from 0 1 to 1 1 to 2 1, so the distance
    // is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Drops line ends at the tail only; spaces there stay and count as errors.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Edits per expected character, so `expected` must not be empty. Four edits in 400 characters give
// 0.01, an empty decoding gives 1, and a decoder that invents many characters can exceed 1.
double errorRate(const std::string &decoded, const std::string &expected)
{
    return double(editDistance(trimmed(decoded), expected)) / double(expected.size());
}

// Needs a non-empty `piece` and a length above 0. A space at the cut becomes X, so the text never
// ends in one: the 44-character letters sentence cut at 400 leaves nine whole copies and "THE ",
// which turns into "THEX".
std::string repeated(const std::string &piece, size_t length)
{
    std::string text;
    while (text.size() < length)
        text += piece;
    text.resize(length);
    while (text.back() == ' ')
        text.back() = 'X';
    return text;
}

// `times` copies of the recording `source`, one after another, into `path`.
bool repeat(const std::string &source, const std::string &path, int times)
{
    SF_INFO info{};
    const std::vector<float> samples = readWav(source, info);
    return !samples.empty() && writeWav(path, info.samplerate, info.channels, SF_FORMAT_PCM_16, samples, times);
}

// Sorts its own copy, so the caller's runs stay in the order they were made; five runs give the
// third fastest. The list must not be empty.
double medianSeconds(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2].seconds;
}

} // namespace

// The exit status is 1 only when the temporary folder cannot be made; missed targets show in the
// printed text alone.
int main(int argc, char **argv)
{
    const std::string programFolder = argc > 1 ? argv[1] : QUILLSONG_PROGRAM_DIR;
    const std::string converter = programFolder + "/quillsong-convert";
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/bench-decode-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("bench_decode: temporary folder");
        return 1;
    }
    const std::filesystem::path folder = pattern;

    // First, while this process is still small: a child's peak memory is counted from the size of
    // the process that started it.
    {
        const std::string clip = (folder / "clip48.wav").string();
        const std::string hour = (folder / "hour48.wav").string();
        const std::string clipText =
            writeFile(folder / "clip.txt", "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 ");
        run({"minimodem", "--tx", "tdd", "-R", "48000", "-f", clip}, clipText);
        SF_INFO info{};
        readWav(clip, info);
        // Rounded up past the hour: a clip of 480,000 frames (10 s) gives 361 copies, 3,610 s. A
        // clip that could not be read has 0 frames and skips the test.
        const int times = info.frames > 0 ? int(3600.0 * 48000 / double(info.frames)) + 1 : 0;
        if (times > 0 && repeat(clip, hour, times)) {
            const Run ours = run({converter, "--decode", hour});
            const Run theirs = run({"minimodem", "--rx", "-q", "tdd", "-f", hour});
            const double seconds = double(info.frames) * times / 48000;
            std::printf("An hour at 48 kHz (%.0f s of sound, %.0f MB of WAV):\n", seconds,
                        double(std::filesystem::file_size(hour)) / 1e6);
            std::printf("  quillsong-convert --decode %8.3f s  peak %7ld KiB  %s\n", ours.seconds, ours.peakKiB,
                        ours.ok ? "" : "(FAILED)");
            std::printf("  minimodem --rx tdd         %8.3f s  peak %7ld KiB\n\n", theirs.seconds, theirs.peakKiB);
        }
        // Deleted straight away because of its size: 16-bit samples at 48 kHz take about 346 MB
        // per channel for an hour.
        std::filesystem::remove(hour);
    }

    struct Text {
        const char *name;
        std::string text;
    };
    const Text texts[] = {
        {"letters", repeated("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ", 400)},
        {"mixed", repeated("CALL 555-1234 AT 9:30, ROOM #12 (ASK FOR PAT) IT COSTS $5.00! OK? GA ", 400)},
    };
    struct Maker {
        const char *name;
        std::vector<std::string> command; // the output file follows
    };
    const Maker makers[] = {
        {"quillsong 8k", {converter, "-o"}},
        {"minimodem 8k", {"minimodem", "--tx", "tdd", "-R", "8000", "-f"}},
        {"minimodem 48k", {"minimodem", "--tx", "tdd", "-R", "48000", "-f"}},
    };
    // 1000 is no real ratio but marks the recording without added noise; the code below tests for
    // it and uses the clean file itself.
    const double snrs[] = {1000, 20, 12, 6, 3, 0};

    std::printf("Character error rate, %%: quillsong-convert --decode / minimodem --rx tdd\n");
    std::printf("%-22s", "recording");
    for (double snr : snrs) {
        if (snr >= 1000)
            std::printf("%12s", "clean");
        else
            std::printf("%9.0f dB", snr);
    }
    std::printf("\n");
    bool neverWorse = true, lettersClean = true;
    // Moves on with every noisy file, so no two share their noise: the first row of the table uses
    // 15 to 19.
    unsigned seed = 15;
    for (const Text &text : texts) {
        const std::string input = writeFile(folder / (std::string(text.name) + ".txt"), text.text);
        for (const Maker &maker : makers) {
            const std::string clean =
                (folder / (std::string(text.name) + "-" + std::to_string(&maker - makers) + ".wav")).string();
            std::vector<std::string> command = maker.command;
            command.push_back(clean);
            // The first letter of the label tells the makers apart, here and in the failure test
            // below, so a new entry in `makers` takes on the treatment its initial stands for.
            if (maker.name[0] == 'q')
                command.push_back("--");
            if (!run(command, input).ok && maker.name[0] == 'm') {
                std::printf("%s: could not make the recording\n", maker.name);
                continue;
            }
            std::printf("%-8s%-14s", text.name, maker.name);
            for (double snr : snrs) {
                std::string file = clean;
                if (snr < 1000) {
                    file = clean + "-" + std::to_string(int(snr)) + "dB.wav";
                    addNoise(clean, file, snr, seed++);
                }
                // Both decoders hear the same file, noise included, so the two rates can be
                // compared directly.
                const double ours = errorRate(run({converter, "--decode", file}).out, text.text);
                const double theirs = errorRate(run({"minimodem", "--rx", "-q", "tdd", "-f", file}).out, text.text);
                neverWorse = neverWorse && ours <= theirs;
                // The clean recording, marked 1000, passes this test too; only the 0 dB column is
                // left out of the target.
                if (std::string(text.name) == "letters" && snr >= 3)
                    lettersClean = lettersClean && ours == 0;
                std::printf(" %5.1f/%-5.1f%s", 100 * ours, 100 * theirs, ours <= theirs ? " " : "!");
            }
            std::printf("\n");
        }
    }
    std::printf("ours never above minimodem: %s; ours zero on letters and spaces down to 3 dB: %s\n",
                neverWorse ? "met" : "NOT MET", lettersClean ? "met" : "NOT MET");

    // Speed: one recording of 10,000 mixed characters, decoded in turn by both, median of paired runs.
    const std::string longInput = writeFile(folder / "long.txt", repeated(texts[1].text, 10000));
    const std::string longWav = (folder / "long.wav").string();
    run({converter, "-o", longWav, "--"}, longInput);
    const int rounds = 5;
    const std::string v18 = QUILLSONG_V18;
    const bool haveV18 = access(v18.c_str(), X_OK) == 0;
    std::vector<Run> ours, theirs, harness;
    // The programs take turns within each round, so a change in the machine's load falls on all of
    // them rather than on one.
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(run({converter, "--decode", longWav}));
        theirs.push_back(run({"minimodem", "--rx", "-q", "tdd", "-f", longWav}));
        if (haveV18)
            harness.push_back(run({v18, "rx", longWav}));
    }
    // Opened only to learn its length and rate. If that fails both stay 0, and the lower bound of
    // 1 on the rate avoids a division by zero.
    SF_INFO info{};
    if (SNDFILE *f = sf_open(longWav.c_str(), SFM_READ, &info))
        sf_close(f);
    const double duration = double(info.frames) / std::max(info.samplerate, 1);
    const double q = medianSeconds(ours), m = medianSeconds(theirs);
    std::printf("\nDecoding 10,000 characters (%.0f s of sound at %d Hz), median of %d paired runs:\n", duration,
                info.samplerate, rounds);
    // A decoder that stops early would look fast, so the first run must also have returned more
    // than 9,000 of the 10,000 characters to pass as successful.
    std::printf("  quillsong-convert --decode %8.3f s  %7.0fx real time  peak %6ld KiB %s\n", q, duration / q,
                ours[0].peakKiB, ours[0].ok && ours[0].out.size() > 9000 ? "" : "(FAILED)");
    std::printf("  minimodem --rx tdd         %8.3f s  %7.0fx real time  peak %6ld KiB\n", m, duration / m,
                theirs[0].peakKiB);
    std::printf("  ratio quillsong/minimodem  %8.3f    (target: at most 1.000) %s\n", q / m,
                q <= m ? "met" : "NOT MET");
    if (haveV18) {
        const double h = medianSeconds(harness);
        std::printf("  V.18 harness (spandsp)     %8.3f s  %7.0fx real time  peak %6ld KiB %s\n", h, duration / h,
                    harness[0].peakKiB, harness[0].ok ? "" : "(FAILED)");
        std::printf("  ratio quillsong/V.18       %8.3f    (target: at most 1.000) %s\n", q / h,
                    q <= h ? "met" : "NOT MET");
        std::printf("  ahead of every peer: %s\n", q <= m && q <= h ? "yes" : "NO");
    } else {
        std::printf("  V.18 harness not built (%s): not timed\n", v18.c_str());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
