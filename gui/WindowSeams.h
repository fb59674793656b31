// What the windows put into the core's seams: the real message box, and the fonts a language switch
// sets on every window. The window program installs them as it starts; tests install them only
// where they want the real side.
#pragma once

void InstallWindowSeams();
