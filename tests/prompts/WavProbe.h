// Test helpers: WAV files read back by libsndfile, and child processes run to their end.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct WavProbe {
    bool opened = false;
    QString error;
    int format = 0; // libsndfile's SF_FORMAT_* bits
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;
    std::vector<std::int16_t> samples;
};

// Reads the whole file through libsndfile.
WavProbe ProbeWav(const QString &path);

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs `program` with `arguments` in `workingDirectory` and waits for its end, without time-out:
// the test runner's own time-out catches a hang.
ProcessResult RunProcess(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

// The program folder and the synthesiser, as the build passes them in.
QString ProgramDir();
QString SynthesiserPath();
