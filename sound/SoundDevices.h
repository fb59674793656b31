// The line's devices, and finding one by the name the user gives: the server's own name (what
// `pactl list short sinks` and `sources` show) or its description.
#pragma once

#include "sound/SoundLine.h"

#include <QList>
#include <QString>

struct SoundDeviceLookup {
    SoundDevice device; // null when none was found
    QString problem;    // what to tell the user then
};

QList<SoundDevice> SoundDevices(SoundDirection direction);

// `name` empty: the desktop's default device (the first one listed when the server names none
// that is listed). Otherwise the device whose server name is `name`, else the one whose
// description is `name` without regard to case.
SoundDeviceLookup FindSoundDevice(SoundDirection direction, const QString &name);

// The name the server knows the device by; what settings and --device store.
QString SoundDeviceName(const SoundDevice &device);
// How the device is shown to the user: its description and its server name.
QString SoundDeviceLabel(const SoundDevice &device);
