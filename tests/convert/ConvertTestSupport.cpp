/*
 * Builds what the conversion tests compare against. A folder of links stands in for the built
 * program folder, and recordings are judged by outside programs, minimodem for the text and soxi
 * for the format, so the converter's own reading is not the only witness. When one of these
 * programs cannot be run, a marker text in angle brackets comes back in place of its answer, and
 * the comparison in the test fails with the marker in view.
 */
#include "ConvertTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTest>

QString BuiltProgramFolder()
{
    return qEnvironmentVariable("QUILLSONG_PROGRAM_DIR");
}

ProgramFolderCopy::ProgramFolderCopy()
{
    const QDir built(BuiltProgramFolder());
    // The prompt sets of the other formats are folders.
    for (const QString &name : built.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        QFile::link(built.absoluteFilePath(name), file(name));
}

bool ProgramFolderCopy::remove(const QString &name) const
{
    // Takes away the link itself, also when it points at a folder of prompts; the built file
    // stays.
    return QFile::remove(file(name));
}

bool ProgramFolderCopy::copyInstead(const QString &name) const
{
    // The link has to go first, since QFile::copy does not overwrite an existing name.
    return remove(name) && QFile::copy(QDir(BuiltProgramFolder()).absoluteFilePath(name), file(name));
}

bool ProgramFolderCopy::replaceWith(const QString &name, const QString &source) const
{
    // The copy reads through the link of the source, so the new file holds the source's bytes.
    return remove(name) && QFile::copy(file(source), file(name));
}

QString DecodeTty(const QString &wavFile)
{
    QProcess decoder;
    decoder.start(QStringLiteral("minimodem"),
                  {QStringLiteral("--rx"), QStringLiteral("-q"), QStringLiteral("tdd"), QStringLiteral("-f"), wavFile});
    if (!decoder.waitForFinished(60000) || decoder.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("<minimodem failed>");
    return QString::fromUtf8(decoder.readAllStandardOutput());
}

namespace {

QString soxi(const QString &option, const QString &wavFile)
{
    QProcess reader;
    reader.start(QStringLiteral("soxi"), {option, wavFile});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return QStringLiteral("<soxi failed>");
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

} // namespace

QString SummaryOf(const QString &wavFile)
{
    const QString encoding = soxi(QStringLiteral("-e"), wavFile);
    const QString bits = soxi(QStringLiteral("-b"), wavFile);
    // soxi's names become the converter's; PCM of another width keeps soxi's name, so a comparison
    // fails and shows it.
    const QString name = encoding == QLatin1StringView("u-law") ? QStringLiteral("mu-law")
        : encoding == QLatin1StringView("A-law")                ? QStringLiteral("A-law")
        : encoding == QLatin1StringView("Signed Integer PCM") && bits == QLatin1StringView("16")
        ? QStringLiteral("16-bit PCM")
        : encoding;
    const QString rate = soxi(QStringLiteral("-r"), wavFile);
    // soxi -s counts samples: 9600 of them at 8000 Hz give 1.2 s.
    const double seconds = soxi(QStringLiteral("-s"), wavFile).toDouble() / rate.toDouble();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return rate + QStringLiteral(" Hz ") + name + QStringLiteral(", ") + english.toString(seconds, 'f', 1)
        + QStringLiteral(" s, ") + english.toString(QFileInfo(wavFile).size()) + QStringLiteral(" bytes");
}

QString AsDecoded(const QString &newText)
{
    // The blank code leaves the receiver in its case; minimodem prints it by that case.
    QString decoded;
    bool figures = false;
    for (const QChar c : newText) {
        if (c == QLatin1Char('~')) {
            decoded += figures ? QLatin1Char('^') : QLatin1Char('_');
            continue;
        }
        // A blank also puts the receiver back in letters case: "A~B ~~ 1~2" becomes "A_B __ 1^2".
        figures = !(c == QLatin1Char(' ') || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')));
        decoded += c;
    }
    return decoded;
}

QByteArray ReadFile(const QString &name)
{
    QFile file(name);
    // A file that cannot be opened reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<SampleText> SampleTexts()
{
    // A dropped character leaves the blanks around it: the signs in "* + = %" leave five blanks
    // before OK.
    return {
        {"letters and blanks", QStringLiteral("hello world"), QStringLiteral("HELLO WORLD")},
        {"figures and blanks after them", QStringLiteral("Call 555-1234 now, ext 7"),
         QStringLiteral("CALL 555-1234 NOW, EXT 7")},
        {"shift on every character", QStringLiteral("A1B2C3"), QStringLiteral("A1B2C3")},
        {"line breaks", QStringLiteral("line one\nline 2\nend"), QStringLiteral("LINE ONE LINE 2 END")},
        {"blank marker", QStringLiteral("A~B ~~ 1~2"), QStringLiteral("A~B ~~ 1~2")},
        {"cannot be sent", QStringLiteral("Äpfel * + = % ok"), QStringLiteral("PFEL     OK")},
        {"punctuation", QStringLiteral("What?! (Yes) $5.00, #1 'Q' \"quote\" a:b 1/2 & 3;4"),
         QStringLiteral("WHAT?! (YES) $5.00, #1 'Q' \"QUOTE\" A:B 1/2 & 3;4")},
    };
}
