// Timing shared by the sound streams: how often they are looked at, and how long a device may stay
// silent before it counts as gone.
#pragma once

namespace sound {

// Position updates and the check that a device still answers.
constexpr int kTickMs = 100;
// A running stream that moves no sample for this long has lost its device or its server.
constexpr int kStallMs = 2000;

} // namespace sound
