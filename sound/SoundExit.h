// Ending a program that used live sound through Qt Multimedia (QtSoundLine.h, where no PulseAudio
// server answers). Its PulseAudio engine (Qt 6.4) is torn down by a static destructor at exit while
// its callback thread may still run, and then crashes now and then. A program that opened a device
// through it ends without static destructors, its output flushed first; the line of our own
// (PulseSoundLine.h) closes its loop at an ordinary exit.
#pragma once

// True once any device was opened in this process.
bool SoundWasUsed();
void NoteSoundUsed();

// Flushes standard output and error and ends the process with `status`; returns only when no sound
// was used, so the ordinary exit follows.
void EndIfSoundWasUsed(int status);
