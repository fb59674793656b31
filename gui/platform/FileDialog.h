// The Save As and Open dialogs, behind a seam: windows call GetSaveFileName and GetOpenFileName;
// tests install a handler that records the request and answers it instead of blocking on a real dialog.
#pragma once

#include "platform/Seam.h"

#include <QString>
#include <optional>

class QWidget;

namespace platform {

struct SaveFileRequest {
    QString title;
    QString proposedFileName; // full path: also decides the folder the dialog opens in
    QString defaultSuffix;    // without the dot; completes a name typed without one
};

// Shows a modal Save As dialog over `parent`. The chosen full path, or nothing when cancelled.
// An existing file is taken without asking.
std::optional<QString> GetSaveFileName(const SaveFileRequest &request, QWidget *parent = nullptr);

using SaveFileSeam = Seam<std::optional<QString>(const SaveFileRequest &)>;
using SaveFileHandler = SaveFileSeam::Handler;

// Replaces the real dialog (tests); an empty handler restores it. Returns the previous handler.
SaveFileHandler SetSaveFileHandler(SaveFileHandler handler);

struct OpenFileRequest {
    QString title;
    QString nameFilter; // as QFileDialog takes it: "Sound files (*.wav *.flac)"
    QString folder;     // where the dialog opens
};

// Shows a modal Open dialog over `parent` for one existing file. Its full path, or nothing when cancelled.
std::optional<QString> GetOpenFileName(const OpenFileRequest &request, QWidget *parent = nullptr);

using OpenFileSeam = Seam<std::optional<QString>(const OpenFileRequest &)>;
using OpenFileHandler = OpenFileSeam::Handler;

// Replaces the real dialog (tests); an empty handler restores it. Returns the previous handler.
OpenFileHandler SetOpenFileHandler(OpenFileHandler handler);

} // namespace platform
