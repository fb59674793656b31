#include "PromptSets.h"

#include "PromptTable.h"
#include "WavProbe.h"

#include <QDir>
#include <QMap>

namespace {

QString FromView(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())); }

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
    QDir(temp.filePath(name)).removeRecursively();
    if (!temp.mkpath(name))
        return {};
    return temp.filePath(name);
}

QString PromptSetFolder(int rate)
{
    if (rate == 8000)
        return ProgramDir();
    static QMap<int, QString> made;
    if (made.contains(rate))
        return made.value(rate);
    const QString folder = FreshFolder(QStringLiteral("prompts-%1").arg(rate));
    const ProcessResult run =
        RunProcess(SynthesiserPath(), {QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--output"), folder});
    made.insert(rate, run.started && run.exitCode == 0 ? folder : QString());
    return made.value(rate);
}
