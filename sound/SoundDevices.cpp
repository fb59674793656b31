#include "SoundDevices.h"

#include "Localizer.h"
#include "MessageIds.h"
#include "SoundExit.h"

#include <QMediaDevices>
#include <QStringList>

QList<QAudioDevice> SoundDevices(SoundDirection direction)
{
    NoteSoundUsed(); // the engine starts with the first look at the devices
    return direction == SoundDirection::Output ? QMediaDevices::audioOutputs() : QMediaDevices::audioInputs();
}

QString SoundDeviceName(const QAudioDevice &device)
{
    return QString::fromUtf8(device.id());
}

QString SoundDeviceLabel(const QAudioDevice &device)
{
    return device.description() + QStringLiteral(" (") + SoundDeviceName(device) + QLatin1Char(')');
}

SoundDeviceLookup FindSoundDevice(SoundDirection direction, const QString &name)
{
    const QList<QAudioDevice> devices = SoundDevices(direction);
    if (devices.isEmpty())
        return {{}, myLoadResString(MessageIds::resNoSoundDevice)};
    if (name.isEmpty()) {
        const QAudioDevice preferred = direction == SoundDirection::Output ? QMediaDevices::defaultAudioOutput()
                                                                           : QMediaDevices::defaultAudioInput();
        // The server's default may be one Qt does not list (a sink's monitor): then the first listed.
        for (const QAudioDevice &device : devices) {
            if (device.id() == preferred.id())
                return {device, {}};
        }
        return {devices.first(), {}};
    }
    for (const QAudioDevice &device : devices) {
        if (SoundDeviceName(device) == name)
            return {device, {}};
    }
    for (const QAudioDevice &device : devices) {
        if (device.description().compare(name, Qt::CaseInsensitive) == 0)
            return {device, {}};
    }
    QStringList known;
    for (const QAudioDevice &device : devices)
        known.append(SoundDeviceLabel(device));
    return {{}, myLoadResString(MessageIds::resSoundDeviceNotFound).arg(name, known.join(QStringLiteral(", ")))};
}
