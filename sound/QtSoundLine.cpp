/*
 * Plays and records 16-bit sound through Qt Multimedia. QtSoundLine lists the devices, checks a
 * format with Takes, then builds a QtOutput or QtInput, which starts its stream in the
 * constructor; the object reaches the caller only if Opened() says the start worked. From then on
 * sound moves by writing to or reading from the QIODevice that Qt handed back. No callback reports
 * trouble here: the caller has to keep asking Lost(), which feeds the stream's progress to a
 * LossWatch, and TakeUnderrun().
 */
#include "sound/QtSoundLine.h"

#include "sound/SoundDeviceWatch.h"
#include "sound/SoundExit.h"
#include "sound/SoundTiming.h"

#include <QAudioSink>
#include <QCoreApplication>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include <cstring>

namespace {

// Takes asks about the same format the streams are opened with, so the two cannot drift apart. A
// frame is two bytes per channel, 4 for stereo.
QAudioFormat Format(int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Qt tells some losses of a device as a stopped stream or an error, others only as a stream that
// no longer moves.
class LossWatch {
public:
    // `progress` may be in any unit, since only a change counts: each change restarts the clock,
    // and the same value seen for kStallMs means the stream is lost. The first call starts the
    // clock. An underrun is excepted because a stream that ran dry can still go on.
    bool Lost(qint64 progress, QAudio::State state, QAudio::Error error)
    {
        if (state == QAudio::StoppedState || (error != QAudio::NoError && error != QAudio::UnderrunError))
            return true;
        if (progress != m_last || !m_since.isValid()) {
            m_last = progress;
            m_since.start();
        }
        return m_since.elapsed() >= sound::kStallMs;
    }

private:
    qint64 m_last = -1;
    QElapsedTimer m_since;
};

class QtOutput : public LineOutput {
public:
    QtOutput(const QAudioDevice &device, const QAudioFormat &format, int bufferMs)
        : m_sink(device, format)
        , m_rate(format.sampleRate())
        , m_frameBytes(format.bytesPerFrame())
    {
        // bytesForDuration takes microseconds: 100 ms of mono at 48000 is 100000 µs, 4800 frames,
        // 9600 bytes. The size must be set before start(), which fixes the buffer.
        m_sink.setBufferSize(format.bytesForDuration(qint64{bufferMs} * 1000));
        m_io = m_sink.start();
    }
    ~QtOutput() override { m_sink.stop(); }

    // Asked right after construction, since the constructor has no other way to report a failed
    // start.
    bool Opened() const
    {
        return !m_io.isNull() && m_sink.error() != QAudio::OpenError && m_sink.state() != QAudio::StoppedState;
    }

    qint64 Room() override
    {
        if (m_io.isNull() || m_sink.state() == QAudio::StoppedState)
            return 0;
        // Whole frames only, rounded down: 7 bytes free at 4 bytes a frame is room for 1.
        return m_sink.bytesFree() / m_frameBytes;
    }

    void Write(const std::int16_t *frames, std::size_t count) override
    {
        const char *bytes = reinterpret_cast<const char *>(frames);
        qint64 left = static_cast<qint64>(count) * m_frameBytes;
        int refusals = 0;
        // The server keeps what goes beyond the buffer, so a whole character goes in at once; a
        // device that takes nothing at all is gone, and Lost() says so.
        while (left > 0 && !m_io.isNull() && refusals < 3) {
            // A write may take only part, so the loop goes on from where it stopped. Refusals add
            // up over the whole call and the third ends it, which keeps a dead device from
            // spinning here forever. m_io is checked each time round because Qt may delete it.
            const qint64 taken = m_io->write(bytes, left);
            if (taken <= 0) {
                ++refusals;
                continue;
            }
            bytes += taken;
            left -= taken;
        }
        m_wrote = true;
    }

    // Microseconds to frames, multiplied before dividing to keep the fraction: 1500 µs at 48000 is
    // 72 frames.
    qint64 Played() override { return m_sink.processedUSecs() * m_rate / 1000000; }

    bool TakeUnderrun(qint64 &playedAt) override
    {
        // Empty to the last byte: the server played everything it had. Qt says so only sometimes.
        const bool dry = m_wrote && m_sink.state() != QAudio::StoppedState
            && (m_sink.bytesFree() >= m_sink.bufferSize() || m_sink.error() == QAudio::UnderrunError);
        if (dry) {
            // Reported once per gap: an empty buffer stays empty, and only the next Write arms the
            // report again.
            m_wrote = false;
            playedAt = Played();
        }
        return dry;
    }

    bool Lost() override
    {
        return m_io.isNull() || m_watch.Lost(m_sink.processedUSecs(), m_sink.state(), m_sink.error());
    }
    bool CloseMayHang() const override { return true; }

private:
    QAudioSink m_sink;
    QPointer<QIODevice> m_io; // the sink's, deleted by it when the server goes away
    int m_rate;
    int m_frameBytes;
    bool m_wrote = false;
    LossWatch m_watch;
};

class QtInput : public LineInput {
public:
    QtInput(const QAudioDevice &device, const QAudioFormat &format, int bufferMs)
        : m_source(device, format)
    {
        m_source.setBufferSize(format.bytesForDuration(qint64{bufferMs} * 1000));
        m_io = m_source.start();
    }
    ~QtInput() override { m_source.stop(); }

    bool Opened() const { return !m_io.isNull() && m_source.error() != QAudio::OpenError; }

    void Read(std::vector<std::int16_t> &samples) override
    {
        if (m_io.isNull() || m_source.state() == QAudio::StoppedState)
            return;
        QByteArray bytes = m_io->readAll();
        if (bytes.isEmpty())
            return;
        // A read can end in the middle of a sample. Of 5 bytes, 2 samples are passed on and the
        // last byte is kept; with 3 more bytes next time it makes 4, again 2 samples. Without this
        // every later sample would be put together from the wrong halves.
        if (!m_odd.isEmpty()) {
            bytes.prepend(m_odd);
            m_odd.clear();
        }
        if (bytes.size() % 2 != 0) {
            m_odd = bytes.right(1);
            bytes.chop(1);
        }
        const std::size_t at = samples.size();
        samples.resize(at + static_cast<std::size_t>(bytes.size() / 2));
        std::memcpy(samples.data() + at, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // The progress Lost() watches: recorded silence still counts, a source that delivers
        // nothing does not.
        m_heard += bytes.size() / 2;
    }

    bool Lost() override { return m_io.isNull() || m_watch.Lost(m_heard, m_source.state(), m_source.error()); }
    bool CloseMayHang() const override { return true; }

private:
    QAudioSource m_source;
    QPointer<QIODevice> m_io;
    QByteArray m_odd; // a byte of a sample not yet complete
    qint64 m_heard = 0;
    LossWatch m_watch;
};

} // namespace

QtSoundLine::QtSoundLine()
{
    // Qt names its connection to the server after itself; the server takes the program's name
    // from here instead, unless the user set it.
    if (!qEnvironmentVariableIsSet("PULSE_PROP_OVERRIDE") && QCoreApplication::instance() != nullptr) {
        // The name goes between single quotes in the property string, so a quote or backslash in
        // it would break the value: a'b becomes ab.
        const QString name = QCoreApplication::applicationName().remove(QLatin1Char('\'')).remove(QLatin1Char('\\'));
        qputenv("PULSE_PROP_OVERRIDE", (QStringLiteral("application.name='") + name + QLatin1Char('\'')).toUtf8());
    }
}

QList<SoundDevice> QtSoundLine::Devices(SoundDirection direction)
{
    NoteSoundUsed(); // the engine starts with the first look at the devices
    QList<SoundDevice> devices;
    for (const QAudioDevice &device :
         direction == SoundDirection::Output ? QMediaDevices::audioOutputs() : QMediaDevices::audioInputs())
        devices.append(SoundDevice(device.id(), device.description(), device));
    return devices;
}

SoundDevice QtSoundLine::DefaultDevice(SoundDirection direction)
{
    NoteSoundUsed();
    const QAudioDevice device =
        direction == SoundDirection::Output ? QMediaDevices::defaultAudioOutput() : QMediaDevices::defaultAudioInput();
    return device.isNull() ? SoundDevice() : SoundDevice(device.id(), device.description(), device);
}

bool QtSoundLine::Takes(const SoundDevice &device, int rate, int channels)
{
    return device.qtDevice().isFormatSupported(Format(rate, channels));
}

std::unique_ptr<LineOutput> QtSoundLine::OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                                    LineOpenResult &result)
{
    NoteSoundUsed();
    if (!Takes(device, rate, channels)) {
        result = LineOpenResult::FormatRefused;
        return nullptr;
    }
    auto output = std::make_unique<QtOutput>(device.qtDevice(), Format(rate, channels), bufferMs);
    // A stream that did not start is destroyed on return, which stops it, and the caller gets null
    // with OpenFailed.
    result = output->Opened() ? LineOpenResult::Opened : LineOpenResult::OpenFailed;
    return result == LineOpenResult::Opened ? std::move(output) : nullptr;
}

std::unique_ptr<LineInput> QtSoundLine::OpenInput(const SoundDevice &device, int rate, int bufferMs,
                                                  LineOpenResult &result)
{
    NoteSoundUsed();
    if (!Takes(device, rate, 1)) {
        result = LineOpenResult::FormatRefused;
        return nullptr;
    }
    auto input = std::make_unique<QtInput>(device.qtDevice(), Format(rate, 1), bufferMs);
    result = input->Opened() ? LineOpenResult::Opened : LineOpenResult::OpenFailed;
    return result == LineOpenResult::Opened ? std::move(input) : nullptr;
}

void QtSoundLine::WatchDevices()
{
    // Built on the first call only, so calling again does not connect twice and double the
    // notices. It is never deleted, so the watch lasts as long as the process.
    static QMediaDevices *const devices = [] {
        auto *made = new QMediaDevices;
        QObject::connect(made, &QMediaDevices::audioInputsChanged, [] { SoundDeviceWatch::Notify(); });
        QObject::connect(made, &QMediaDevices::audioOutputsChanged, [] { SoundDeviceWatch::Notify(); });
        return made;
    }();
    Q_UNUSED(devices);
}
