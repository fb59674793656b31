/*
 * Moves a file's sound from a SoundFileStream to a line output, driven by two timers on the
 * player's thread. feed() fills the room the output has, and tick() reports the position and
 * notices loss or the end. Both run from a successful Play() until Stop(), and a non-null m_output
 * is what counts as playing.
 */
#include "sound/SoundPlayer.h"

#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "sound/SoundDevices.h"
#include "sound/SoundFileStream.h"
#include "sound/SoundTiming.h"

#include <algorithm>
#include <cmath>

namespace {

// A file has no one waiting on each sample: a generous buffer rides out a busy machine.
constexpr int kBufferMs = 500;
constexpr int kFeedMs = 50;

} // namespace

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(sound::kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &SoundPlayer::tick);
    connect(&m_feeder, &QTimer::timeout, this, &SoundPlayer::feed);
}

SoundPlayer::~SoundPlayer()
{
    Stop();
}

bool SoundPlayer::Play(const QString &fileName, const SoundDevice &device)
{
    // What was playing ends here even if the new file then cannot be used.
    Stop();
    auto stream = std::make_unique<SoundFileStream>();
    if (!stream->OpenFile(fileName)) {
        emit failed(myLoadResString(MessageIds::resSoundFileUnplayable).arg(stream->Problem()));
        return false;
    }
    SoundLine &line = TheSoundLine();
    const int rate = stream->SampleRate();
    const int channels = stream->Channels();
    // A rate no device plays is refused here; asked for, the sound library may divide by zero.
    if (rate < kLowestRate || rate > kHighestRate || !line.Takes(device, rate, channels)) {
        emit failed(
            myLoadResString(MessageIds::resSoundFormatRefused).arg(SoundDeviceLabel(device)).arg(rate).arg(channels));
        return false;
    }
    LineOpenResult result = LineOpenResult::OpenFailed;
    m_output = line.OpenOutput(device, rate, channels, kBufferMs, result);
    if (!m_output) {
        emit failed(myLoadResString(MessageIds::resSoundOpenFailed).arg(SoundDeviceLabel(device)));
        return false;
    }
    // 441000 frames at 44100 Hz give 10000 ms. The silence the stream adds after the file is not
    // counted, so positions are capped at this.
    m_durationMs = stream->Frames() * 1000 / rate;
    m_stream = std::move(stream);
    m_device = device;
    m_rate = rate;
    m_written = 0;
    // A faster line needs feeding sooner: at speed 10, every 5 ms. At least 1, because a zero
    // interval would fire on each pass of the event loop.
    m_feeder.setInterval(std::max(1, static_cast<int>(std::lround(kFeedMs / line.Speed()))));
    // Fills the output now, without waiting for the first timer interval.
    feed();
    m_feeder.start();
    m_ticker.start();
    emit position(0, m_durationMs);
    return true;
}

void SoundPlayer::Stop()
{
    m_ticker.stop();
    m_feeder.stop();
    m_output.reset();
    m_stream.reset();
}

qint64 SoundPlayer::PositionMs()
{
    return m_output ? std::min(m_output->Played() * 1000 / m_rate, m_durationMs) : 0;
}

void SoundPlayer::fail(const QString &message)
{
    // Stopped before the signal, so a slot may call Play() again without its new playback being
    // stopped here.
    Stop();
    emit failed(message);
}

void SoundPlayer::feed()
{
    if (!m_output || m_stream->atEnd())
        return;
    const qint64 room = m_output->Room();
    if (room <= 0)
        return;
    const qint64 frameBytes = qint64{m_stream->Channels()} * 2;
    // Sized in whole frames: room for 100 stereo frames is 400 bytes.
    m_buffer.resize(room * frameBytes);
    const qint64 got = m_stream->read(m_buffer.data(), m_buffer.size());
    if (got > 0) {
        m_output->Write(reinterpret_cast<const std::int16_t *>(m_buffer.constData()),
                        static_cast<std::size_t>(got / frameBytes));
        m_written += got / frameBytes;
    }
}

// Looked at a few times a second: the end, a fault and a device that went away are all seen here,
// and position updates come at a steady pace.
void SoundPlayer::tick()
{
    if (!m_output)
        return;
    if (m_output->Lost()) {
        // Moved out first, as the Stop() in fail() would otherwise close the output.
        KeepLostStream(std::move(m_output));
        fail(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device)));
        return;
    }
    const qint64 played = m_output->Played();
    emit position(std::min(played * 1000 / m_rate, m_durationMs), m_durationMs);
    // The stream's end only means all was read; the device must still play what it was handed.
    // m_written includes the closing silence, so finished() waits for that too.
    if (m_stream->atEnd() && played >= m_written) {
        Stop();
        emit finished();
    }
}
