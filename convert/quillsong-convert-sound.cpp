// quillsong-convert-sound: the live sound of quillsong-convert (--play, --listen, --talk), which
// quillsong-convert runs in its own place. A program of its own so that converting and decoding
// start without loading Qt Multimedia and the sound server's libraries.
#include "convert/ConverterOptions.h"
#include "platform/FileNameBytes.h"
#include "convert/LiveSound.h"
#include "localization/Localizer.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ProgramFolder.h"
#include "sound/SoundExit.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <variant>

namespace {

void printError(const QString &line)
{
    const QByteArray text = FileNameBytes(line) + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    // As quillsong-convert set it up before it handed over: a reader that went away makes writes fail
    // instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillsong"));
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall &call) {
        printError(call.text);
        return platform::MbAnswerOk;
    });
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileNameFromBytes(argv[i]));
    const auto parsed = ParseConverterArguments(arguments);
    const ConverterOptions *options = std::get_if<ConverterOptions>(&parsed);
    // quillsong-convert refused what it could not take before it handed over.
    if (options == nullptr || !options->sound.Requested()) {
        printError(QStringLiteral("quillsong-convert-sound: run by quillsong-convert for --play, --listen and --talk"));
        return 2;
    }
    InitalizeLanguages();
    const int status = RunLiveSound(options->sound, ProgramFolder());
    EndIfSoundWasUsed(status);
    return status;
}
