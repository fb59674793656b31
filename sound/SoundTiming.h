// Timing shared by the sound streams: how often they are looked at, how much they buffer, and how
// long a device may stay silent before it counts as gone.
#pragma once

#include <QtGlobal>

namespace sound {

// Position updates and the check that a device still answers.
constexpr int kTickMs = 100;
// A running stream that moves no sample for this long has lost its device or its server.
constexpr int kStallMs = 2000;
constexpr int kStallTicks = kStallMs / kTickMs;
// What a live stream holds in buffers: short, so a typed character sounds at once and a heard one
// shows at once.
constexpr int kLiveBufferMs = 40;
// The same in microseconds, as Qt's audio formats take a duration.
constexpr qint64 kLiveBufferUs = qint64{kLiveBufferMs} * 1000;
// How often a live output is topped up: well inside its buffer, so it never runs dry.
constexpr int kFeedMs = 10;

} // namespace sound
