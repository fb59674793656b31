// The line live sound goes over: the devices, an output to play into and an input to listen to.
// Three kinds stand behind it: the desktop's sound server spoken to directly (PulseSoundLine.h),
// the same through Qt Multimedia where no PulseAudio server answers (QtSoundLine.h), and a line kept
// in a file, which tests and benchmarks run at any speed and can make fail (FileSoundLine.h).
// Samples are 16-bit; an output takes interleaved frames, an input gives mono.
#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum class SoundDirection { Output, Input };

// A device of the line, as the server names it and as it describes it.
class SoundDevice {
public:
    SoundDevice() = default;
    SoundDevice(QByteArray id, QString description, QAudioDevice qtDevice = {})
        : m_id(std::move(id))
        , m_description(std::move(description))
        , m_qtDevice(std::move(qtDevice))
    {
    }
    const QByteArray &id() const { return m_id; }
    const QString &description() const { return m_description; }
    bool isNull() const { return m_id.isEmpty(); }
    // The same device as Qt Multimedia knows it; null on a file line.
    const QAudioDevice &qtDevice() const { return m_qtDevice; }

private:
    QByteArray m_id;
    QString m_description;
    QAudioDevice m_qtDevice;
};

class LineOutput {
public:
    virtual ~LineOutput() = default;
    // Frames the device takes before its buffer is full; what keeps it from running dry.
    virtual qint64 Room() = 0;
    // Hands frames over, all of them: what goes beyond the buffer waits in the server, so a
    // character handed over whole is played whole, however late the next write comes.
    virtual void Write(const std::int16_t *frames, std::size_t count) = 0;
    // Frames the device has played.
    virtual qint64 Played() = 0;
    // True when the device ran dry since the last call: it played all it had and wanted more;
    // `playedAt` is then how many frames it had played when it did.
    virtual bool TakeUnderrun(qint64 &playedAt) = 0;
    // The device or its server is gone; the output stays dead.
    virtual bool Lost() = 0;
    // Whether closing it can wait on a server that is gone (see KeepLostStream).
    virtual bool CloseMayHang() const { return false; }
};

class LineInput {
public:
    virtual ~LineInput() = default;
    // Appends what was heard since the last call.
    virtual void Read(std::vector<std::int16_t> &samples) = 0;
    virtual bool Lost() = 0;
    virtual bool CloseMayHang() const { return false; }
};

enum class LineOpenResult { Opened, FormatRefused, OpenFailed };

class SoundLine {
public:
    virtual ~SoundLine() = default;
    virtual QList<SoundDevice> Devices(SoundDirection direction) = 0;
    // The desktop's default device; null when it names none listed.
    virtual SoundDevice DefaultDevice(SoundDirection direction) = 0;
    // Whether the device can take 16-bit frames of `channels` at `rate` at all.
    virtual bool Takes(const SoundDevice &device, int rate, int channels) = 0;
    // An output that holds `bufferMs` ahead of what it plays. It belongs to the calling thread.
    virtual std::unique_ptr<LineOutput> OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                                   LineOpenResult &result) = 0;
    virtual std::unique_ptr<LineInput> OpenInput(const SoundDevice &device, int rate, int bufferMs,
                                                 LineOpenResult &result) = 0;
    // How many times faster than real time the line's clock runs.
    virtual double Speed() const { return 1.0; }
    // From now on SoundDeviceWatch tells of devices that come and go. Call on the application's thread.
    virtual void WatchDevices() { }
};

// The line in use: the file line when QUILLSONG_SOUND_LINE names its folder (its clock's speed in
// QUILLSONG_SOUND_LINE_SPEED, a starved feeder asked for by QUILLSONG_SOUND_LINE_STARVE=AFTER_MS:FOR_MS),
// else the sound server: directly when a PulseAudio (or PipeWire's pulse) server answers at the
// first use, through Qt Multimedia when none does.
SoundLine &TheSoundLine();
// Puts `line` in place of that, for tests in the process; null goes back to the above.
void UseSoundLine(std::unique_ptr<SoundLine> line);

// A stream whose device or server is gone is kept, never closed, until the process ends: closing
// it can wait for ever on a server that is no longer there to answer.
void KeepLostStream(std::unique_ptr<LineOutput> output);
void KeepLostStream(std::unique_ptr<LineInput> input);
