/*
 * Finds devices by passes over a single listing, so every device returned is an entry of that
 * listing. An empty list ends the search at once with a message; after that only a name that
 * matches nothing can fail.
 */
#include "sound/SoundDevices.h"

#include "localization/Localizer.h"
#include "localization/MessageIds.h"

#include <QStringList>

QList<SoundDevice> SoundDevices(SoundDirection direction)
{
    return TheSoundLine().Devices(direction);
}

QString SoundDeviceName(const SoundDevice &device)
{
    return QString::fromUtf8(device.id());
}

QString SoundDeviceLabel(const SoundDevice &device)
{
    return device.description() + QStringLiteral(" (") + SoundDeviceName(device) + QLatin1Char(')');
}

SoundDeviceLookup FindSoundDevice(SoundDirection direction, const QString &name)
{
    const QList<SoundDevice> devices = SoundDevices(direction);
    if (devices.isEmpty())
        return {{}, myLoadResString(MessageIds::resNoSoundDevice)};
    if (name.isEmpty()) {
        const SoundDevice preferred = TheSoundLine().DefaultDevice(direction);
        // The server's default may be one that is not listed (a sink's monitor): then the first listed.
        for (const SoundDevice &device : devices) {
            // Matched by id, and the listed entry is returned instead of the object the server
            // gave as its default.
            if (device.id() == preferred.id())
                return {device, {}};
        }
        return {devices.first(), {}};
    }
    for (const SoundDevice &device : devices) {
        if (SoundDeviceName(device) == name)
            return {device, {}};
    }
    // Runs only after no server name matched, so an exact server name beats an earlier device's
    // description. Descriptions may repeat: the first listed wins.
    for (const SoundDevice &device : devices) {
        if (device.description().compare(name, Qt::CaseInsensitive) == 0)
            return {device, {}};
    }
    QStringList known;
    for (const SoundDevice &device : devices)
        known.append(SoundDeviceLabel(device));
    return {{}, myLoadResString(MessageIds::resSoundDeviceNotFound).arg(name, known.join(QStringLiteral(", ")))};
}
