// A sound line kept in a file, for tests and benchmarks: what every output plays is mixed into one
// timeline of 16-bit samples at 8000 Hz ("line.raw" in the line's folder), at the place its time
// gives, and every input hears that timeline. Several processes share one line through its folder.
// Time runs at `speed` times real time. An output behaves as the sound server's does: it starts
// playing once its buffer is full, plays what it was given at the device's pace, and when it runs
// dry it stops (the timeline stays silent there) until its buffer is full again.
//
// Faults, for the logic above the line to meet:
// - a file "gone" in the folder: every device of the line is gone (the server ended);
// - `starveAfterMs`/`starveForMs`: writes to the first output opened that come between those line
//   times after it opened are held back until the end of that stretch, as if the thread feeding it
//   had not run.
#pragma once

#include "sound/SoundLine.h"

#include <QString>

class FileSoundLine : public SoundLine {
public:
    static constexpr int kRate = 8000;

    struct Faults {
        qint64 starveAfterMs = -1;
        qint64 starveForMs = 0;
    };

    FileSoundLine(QString folder, double speed, Faults faults);
    FileSoundLine(QString folder, double speed)
        : FileSoundLine(std::move(folder), speed, Faults())
    {
    }
    ~FileSoundLine() override;

    QList<SoundDevice> Devices(SoundDirection direction) override;
    SoundDevice DefaultDevice(SoundDirection direction) override;
    bool Takes(const SoundDevice &device, int rate, int channels) override;
    std::unique_ptr<LineOutput> OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                           LineOpenResult &result) override;
    std::unique_ptr<LineInput> OpenInput(const SoundDevice &device, int rate, int bufferMs,
                                         LineOpenResult &result) override;

    // Where the line's time is now, in samples since the line began.
    qint64 Now() const;
    double Speed() const override { return m_speed; }
    const QString &Folder() const { return m_folder; }

private:
    QString m_folder;
    double m_speed;
    Faults m_faults;
    bool m_starveUsed = false;
    qint64 m_epochNs = 0;
    int m_serial = 0;
};
