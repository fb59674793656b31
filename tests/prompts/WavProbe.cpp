/*
 * Reads a WAV file whole into 16-bit samples, and runs a child process to its end while collecting
 * its output. Both report failure through the struct they return, so a test checks `opened` or
 * `started` before it uses the other fields. The two path helpers read environment variables and
 * give an empty string when these are unset.
 */
#include "WavProbe.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <sndfile.h>

WavProbe ProbeWav(const QString &path)
{
    WavProbe probe;
    SF_INFO info{};
    const QByteArray name = path.toLocal8Bit();
    SNDFILE *file = sf_open(name.constData(), SFM_READ, &info);
    if (!file) {
        // No handle exists after a failed open; with null, libsndfile gives the error of that
        // open.
        probe.error = QString::fromLocal8Bit(sf_strerror(nullptr));
        return probe;
    }
    probe.opened = true;
    probe.format = info.format;
    probe.sampleRate = info.samplerate;
    probe.channels = info.channels;
    probe.frames = info.frames;
    // The buffer counts samples, not frames: 100 stereo frames need 200.
    probe.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_read_short(file, probe.samples.data(), static_cast<sf_count_t>(probe.samples.size()));
    // A file that ends early leaves fewer samples than its header promises.
    probe.samples.resize(static_cast<std::size_t>(read));
    sf_close(file);
    return probe;
}

ProcessResult RunProcess(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start();
    if (!process.waitForStarted(-1))
        return result;
    result.started = true;
    process.waitForFinished(-1);
    // QProcess has no valid exit code after a crash, so -1 stands for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString ProgramDir()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUILLSONG_PROGRAM_DIR"));
}

QString SynthesiserPath()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUILLSONG_PROMPT_SYNTH"));
}
