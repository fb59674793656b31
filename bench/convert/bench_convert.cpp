// Times quillsong-convert (which starts knotwell) against `minimodem --tx tdd`, which synthesises the
// same TTY tones itself, and shows how time and peak memory grow with the length of the text.
// Prints figures only; the target is at most a fifth of minimodem's time, and at most 1.5 times the
// floor of writing the same bytes as durably (cat, sync, mv, sync of the folder).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Sample {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// A mixed text as people type it: words, figures, punctuation, line breaks, now and then a
// character that cannot be sent.
std::string mixedText(size_t length)
{
    static const char *const pieces[] = {"Hello ",         "please call ",     "555-1234 ",  "at 9:30, ", "room #12 ",
                                         "(ask for Pat) ", "it costs $5.00! ", "ok? ",       "GA\n",      "yes * no ",
                                         "1/2 & 3;4 ",     "'quoted' ",        "\"twice\" ", "SK~"};
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
        text += pieces[i % (sizeof pieces / sizeof *pieces)];
    text.resize(length);
    if (text.back() == '\n')
        text.back() = '.';
    return text;
}

// Runs `argv` with `input` on standard input and its output thrown away; wall time and peak memory.
Sample run(const std::vector<std::string> &argv, const std::string &inputFile)
{
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Sample sample;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            sample.peakKiB = usage.ru_maxrss; // the largest of the process and the children it waited for
            sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return sample;
}

Sample median(std::vector<Sample> samples)
{
    std::sort(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) { return a.seconds < b.seconds; });
    Sample middle = samples[samples.size() / 2];
    for (const Sample &s : samples)
        middle.ok = middle.ok && s.ok;
    return middle;
}

std::string writeText(const std::filesystem::path &folder, size_t length)
{
    std::string name = (folder / ("text-" + std::to_string(length) + ".txt")).string();
    if (FILE *file = std::fopen(name.c_str(), "wb")) {
        const std::string text = mixedText(length);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return name;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string programFolder = argc > 1 ? argv[1] : QUILLSONG_PROGRAM_DIR;
    const std::string converter = programFolder + "/quillsong-convert";
    const int rounds = 7;
    char pattern[] = "/tmp/bench-convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("bench_convert: temporary folder");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const std::string wav = (folder / "out.wav").string();

    const std::string text10k = writeText(folder, 10000);
    std::vector<Sample> ours, theirs;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(run({converter, "-o", wav}, text10k));
        theirs.push_back(run({"minimodem", "--tx", "tdd", "-R", "8000", "-f", wav}, text10k));
    }
    const Sample q = median(ours);
    const Sample m = median(theirs);
    std::printf("10,000 mixed characters, median of %d runs:\n", rounds);
    std::printf("  quillsong-convert          %8.3f s  %s\n", q.seconds, q.ok ? "" : "(FAILED)");
    std::printf("  minimodem --tx tdd -R 8000 %8.3f s  %s\n", m.seconds, m.ok ? "" : "(FAILED)");
    std::printf("  ratio quillsong/minimodem  %8.3f    (target: at most 0.200)\n", q.seconds / m.seconds);

    // Decoding the finished file from the start on one thread, as --decode does and as the read-back
    // check did before it read a long file in parts on all cores: what --decode costs on that file
    // beyond starting up, which --decode of a one-character file shows, against the whole conversion.
    // The check now costs what the conversion costs beyond the floor (below). Paired rounds; the
    // median of each round's share.
    {
        const std::string tiny = (folder / "tiny.wav").string();
        const std::string tinyText = writeText(folder, 1);
        run({converter, "-o", tiny}, tinyText);
        std::vector<double> shares, checks, conversions;
        for (int i = 0; i < rounds; ++i) {
            const Sample conversion = run({converter, "-o", wav}, text10k);
            const Sample decode = run({converter, "--decode", wav}, "/dev/null");
            const Sample start = run({converter, "--decode", tiny}, "/dev/null");
            const double check = std::max(0.0, decode.seconds - start.seconds);
            checks.push_back(check);
            conversions.push_back(conversion.seconds);
            shares.push_back(check / std::max(1e-9, conversion.seconds));
        }
        for (auto *values : {&shares, &checks, &conversions})
            std::sort(values->begin(), values->end());
        const double share = shares[shares.size() / 2];
        std::printf("\nDecoding the 10,000-character file from the start (--decode), median of %d paired rounds:\n",
                    rounds);
        std::printf("  conversion with the check  %8.3f s\n", conversions[conversions.size() / 2]);
        std::printf("  --decode beyond start-up   %8.3f s\n", checks[checks.size() / 2]);
        std::printf("  --decode / the conversion  %8.2f    (the check no longer decodes so: see the floor below)\n",
                    share);
    }

    // The floor of any conversion that leaves its file safely on disk, as durably as knotwell leaves
    // it: the same bytes copied into the same folder, flushed, renamed into place over the file of the
    // round before, and the folder flushed, by cat, sync and mv. Paired rounds; the median of each
    // round's ratio.
    {
        const std::string copy = (folder / "floor.tmp").string();
        const std::string floorWav = (folder / "floor.wav").string();
        std::vector<double> ratios, conversions, floors;
        bool ok = true;
        for (int i = 0; i < rounds; ++i) {
            const Sample conversion = run({converter, "-o", wav}, text10k);
            const Sample durable =
                run({"/bin/sh", "-c", "cat \"$1\" > \"$2\" && sync \"$2\" && mv \"$2\" \"$3\" && sync \"$4\"", "sh",
                     wav, copy, floorWav, folder.string()},
                    "/dev/null");
            ok = ok && conversion.ok && durable.ok;
            conversions.push_back(conversion.seconds);
            floors.push_back(durable.seconds);
            ratios.push_back(conversion.seconds / std::max(1e-9, durable.seconds));
        }
        for (auto *values : {&ratios, &conversions, &floors})
            std::sort(values->begin(), values->end());
        const double ratio = ratios[ratios.size() / 2];
        std::printf("\n10,000 characters against the durable-write floor, median of %d paired rounds:\n", rounds);
        std::printf("  quillsong-convert          %8.3f s  %s\n", conversions[conversions.size() / 2],
                    ok ? "" : "(FAILED)");
        std::printf("  cat + sync + mv + sync dir %8.3f s\n", floors[floors.size() / 2]);
        std::printf("  ratio                      %8.2f    (target: at most 1.50) %s\n", ratio,
                    ratio <= 1.5 ? "met" : "NOT MET");
    }

    std::printf("\nGrowth with the length of the text (median of %d runs):\n", rounds);
    std::printf("  %10s %10s %14s %12s\n", "characters", "seconds", "ms/1000 chars", "peak KiB");
    for (const size_t length : {size_t(1000), size_t(10000), size_t(32766)}) {
        const std::string input = writeText(folder, length);
        std::vector<Sample> samples;
        samples.reserve(static_cast<size_t>(rounds));
        for (int i = 0; i < rounds; ++i)
            samples.push_back(run({converter, "-o", wav}, input));
        const Sample s = median(samples);
        std::printf("  %10zu %10.3f %14.2f %12ld %s\n", length, s.seconds, s.seconds * 1e6 / double(length), s.peakKiB,
                    s.ok ? "" : "(FAILED)");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
