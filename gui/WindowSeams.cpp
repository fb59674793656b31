/*
 * Hooks the real message box and the language fonts into the core.
 */
#include "WindowSeams.h"

#include "LanguageFonts.h"
#include "platform/MessageBox.h"

void InstallWindowSeams()
{
    platform::InstallRealMessageBox();
    InstallLanguageFonts();
}
