/*
 * Connects dialogs and fonts by running two installers in turn.
 */
#include "gui/WindowSeams.h"

#include "gui/LanguageFonts.h"
#include "gui/platform/MessageBox.h"

void InstallWindowSeams()
{
    platform::InstallRealMessageBox();
    InstallLanguageFonts();
}
