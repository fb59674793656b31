// Quillsong: the window program.
#include "gui/resources/artwork/Artwork.h"
#include "gui/CommandLine.h"
#include "gui/MainWindow.h"
#include "platform/ProgramFolder.h"
#include "sound/SoundExit.h"
#include "gui/WindowSeams.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    DecideProgramIdentity();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> status = commandline::AnswerQuestions(arguments))
        return *status;

    // On the heap: ending the process deletes it to hand the clipboard over (platform/ProcessEnd.h).
    auto *app = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsong"));
    // Left to the end of the process like every other way out: the application is never deleted before.
    if (const std::optional<int> status = commandline::RefuseUnknown(QCoreApplication::arguments()))
        return *status; // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)
    QApplication::setWindowIcon(artwork::ProgramIcon());
    InstallWindowSeams();

    MainWindow form;
    if (!form.Form_Load())
        return 0;
    form.show();
    const int status = app->exec();
    EndIfSoundWasUsed(status);
    return status;
}
