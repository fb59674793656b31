// The message box seam (in the core library) together with its real dialog.
#pragma once

#include "platform/MessageBoxSeam.h"

namespace platform {

// Makes the message box seam show real dialogs (see InstallWindowSeams).
void InstallRealMessageBox();

} // namespace platform
