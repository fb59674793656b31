/*
 * Builds the Qt file dialogs and sends each request through its seam. The public calls hand the
 * seam the request and a function that shows the real dialog. Both real dialogs end in
 * firstChosen, which turns the outcome into a path or nothing.
 */
#include "gui/platform/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {
    // constinit has both seams ready before any dynamic initialiser runs.
    constinit SaveFileSeam saveDialog;
    constinit OpenFileSeam openDialog;

    std::optional<QString> firstChosen(QFileDialog &dialog)
    {
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        // An accepted dialog without a selection counts as cancelled; first() must not be called
        // on an empty list.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.first();
    }

    std::optional<QString> showSaveDialog(const SaveFileRequest &request, QWidget *parent)
    {
        QFileDialog dialog(parent, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile also accepts a name that does not exist yet.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(request.defaultSuffix);
        if (!request.proposedFileName.isEmpty()) {
            // "/music/out.wav" opens the dialog in /music with out.wav filled in; a bare name
            // resolves against the current folder.
            const QFileInfo proposed(request.proposedFileName);
            dialog.setDirectory(proposed.absolutePath());
            dialog.selectFile(proposed.fileName());
        }
        return firstChosen(dialog);
    }

    std::optional<QString> showOpenDialog(const OpenFileRequest &request, QWidget *parent)
    {
        QFileDialog dialog(parent, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({request.nameFilter, QFileDialog::tr("All files (*)")});
        // With no folder given, the starting folder is left to Qt.
        if (!request.folder.isEmpty())
            dialog.setDirectory(request.folder);
        return firstChosen(dialog);
    }
} // namespace

std::optional<QString> GetSaveFileName(const SaveFileRequest &request, QWidget *parent)
{
    // The lambda carries `parent` along because the seam's signature has only the request, so a
    // test handler does not see the parent.
    return saveDialog.Call([parent](const SaveFileRequest &asked) { return showSaveDialog(asked, parent); }, request);
}

std::optional<QString> GetOpenFileName(const OpenFileRequest &request, QWidget *parent)
{
    return openDialog.Call([parent](const OpenFileRequest &asked) { return showOpenDialog(asked, parent); }, request);
}

OpenFileHandler SetOpenFileHandler(OpenFileHandler handler)
{
    return openDialog.SetHandler(std::move(handler));
}

SaveFileHandler SetSaveFileHandler(SaveFileHandler handler)
{
    return saveDialog.SetHandler(std::move(handler));
}

} // namespace platform
