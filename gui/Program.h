// Program-wide routines: the end of the program, the window settings, and the diagnostic pane
// reached from anywhere.
#pragma once

#include <QString>

class MainWindow;

namespace Program {

// The program's one main window, or null before it exists.
MainWindow *Window();
void SetWindow(MainWindow *form);

// Saves the settings once, then ends the process at once.
void ExitProgram();

// The main window's position and outer size, in twips, to and from the settings store.
void SaveSettings();
void LoadSettings();

// Appends a line to the main window's diagnostic pane, creating the window when there is none.
void DiagOutput(const QString &line);

} // namespace Program
