/*
 * Lists the recordings a prompt set must hold and finds or makes the folder of a set. A built set
 * is looked up through the program's own output formats; another is synthesised by a child process
 * into a fresh temporary folder and remembered for the rest of the process.
 */
#include "PromptSets.h"

#include "conversion/OutputFormat.h"
#include "modem/PromptTable.h"
#include "WavProbe.h"

#include <QDir>
#include <QMap>

#include <sndfile.h>

#include <cstring>

namespace {

QString FromView(std::string_view name)
{
    // A view need not end in a null, so its length is passed along.
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

} // namespace

QList<PromptFile> ExpectedPromptFiles()
{
    QList<PromptFile> files;
    for (const prompts::PromptRow &row : prompts::kPromptTable)
        files.append({FromView(row.file), false, row.code});
    for (const prompts::ControlRecording &control : prompts::kControlRecordings)
        files.append({FromView(control.file), control.silent, control.code});
    return files;
}

QString FreshFolder(const QString &name)
{
    QDir temp = QDir::temp();
    // Leftovers of an earlier run would otherwise be counted or compared as new output.
    QDir(temp.filePath(name)).removeRecursively();
    if (!temp.mkpath(name))
        return {};
    return temp.filePath(name);
}

QString PromptSetFolder(const PromptSetCase &set)
{
    const QString key = QString::fromLatin1(set.encoding) + QLatin1Char('-') + QString::number(set.rate);
    if (set.built) {
        // Where the program looks for the set of this format.
        const std::optional<OutputFormat> format = OutputFormat::FromKey(key);
        if (!format)
            return {};
        // An empty prompt folder means the files lie in the program folder itself.
        return format->PromptFolder().isEmpty() ? ProgramDir() : QDir(ProgramDir()).filePath(format->PromptFolder());
    }
    static QMap<QString, QString> made;
    if (made.contains(key))
        return made.value(key);
    const QString folder = FreshFolder(QStringLiteral("prompts-") + key);
    const ProcessResult run =
        RunProcess(SynthesiserPath(),
                   {QStringLiteral("--encoding"), QString::fromLatin1(set.encoding), QStringLiteral("--rate"),
                    QString::number(set.rate), QStringLiteral("--output"), folder});
    // A failure is stored too, as an empty string, so later calls return it without running the
    // synthesiser again.
    made.insert(key, run.started && run.exitCode == 0 ? folder : QString());
    return made.value(key);
}

QString PromptSetFolder(int rate)
{
    // 48000 is synthesised here, although the build has a set at that rate.
    return PromptSetFolder(PromptSetCase{"pcm16", rate, rate == 8000});
}

int SoundFileFormat(const char *encoding)
{
    // Any other name counts as 16-bit PCM.
    const int subtype = std::strcmp(encoding, "ulaw") == 0 ? SF_FORMAT_ULAW
        : std::strcmp(encoding, "alaw") == 0               ? SF_FORMAT_ALAW
                                                           : SF_FORMAT_PCM_16;
    return SF_FORMAT_WAV | subtype;
}
