// Ending a program that used live sound. Qt Multimedia's PulseAudio engine (Qt 6.4) is torn down by a
// static destructor at exit while its callback thread may still run, and then crashes now and then.
// A program that opened a sound device ends without static destructors, its output flushed first.
#pragma once

// True once any device was opened in this process.
bool SoundWasUsed();
void NoteSoundUsed();

// Flushes standard output and error and ends the process with `status`; returns only when no sound
// was used, so the ordinary exit follows.
void EndIfSoundWasUsed(int status);
