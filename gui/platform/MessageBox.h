// The message box seam (in the core library) together with its real dialog, which this window
// library installs.
#pragma once

#include "MessageBoxSeam.h"
