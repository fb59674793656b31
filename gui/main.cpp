// Quillsong: the window program.
#include "Artwork.h"
#include "MainWindow.h"
#include "ProgramFolder.h"
#include "SoundExit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    DecideProgramIdentity();
    // On the heap: ending the process deletes it to hand the clipboard over (platform/ProcessEnd.h).
    auto *app = new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsong"));
    QApplication::setWindowIcon(artwork::ProgramIcon());

    MainWindow form;
    if (!form.Form_Load())
        return 0;
    form.show();
    const int status = app->exec();
    EndIfSoundWasUsed(status);
    return status;
}
