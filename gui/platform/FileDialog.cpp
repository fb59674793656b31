#include "platform/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {
SaveFileHandler &handlerSlot()
{
    static SaveFileHandler handler;
    return handler;
}

OpenFileHandler &openHandlerSlot()
{
    static OpenFileHandler handler;
    return handler;
}

std::optional<QString> firstChosen(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}
} // namespace

std::optional<QString> GetSaveFileName(const SaveFileRequest &request, QWidget *parent)
{
    if (const SaveFileHandler &handler = handlerSlot())
        return handler(request);

    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.proposedFileName.isEmpty()) {
        const QFileInfo proposed(request.proposedFileName);
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
    }
    return firstChosen(dialog);
}

std::optional<QString> GetOpenFileName(const OpenFileRequest &request, QWidget *parent)
{
    if (const OpenFileHandler &handler = openHandlerSlot())
        return handler(request);

    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({request.nameFilter, QFileDialog::tr("All files (*)")});
    return firstChosen(dialog);
}

OpenFileHandler SetOpenFileHandler(OpenFileHandler handler)
{
    OpenFileHandler previous = std::move(openHandlerSlot());
    openHandlerSlot() = std::move(handler);
    return previous;
}

SaveFileHandler SetSaveFileHandler(SaveFileHandler handler)
{
    SaveFileHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

} // namespace platform
