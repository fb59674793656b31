#include "SoundPlayer.h"

#include "Localizer.h"
#include "MessageIds.h"
#include "SoundDevices.h"
#include "SoundFileStream.h"
#include "SoundTiming.h"

#include <QAudioSink>

SoundPlayer::SoundPlayer(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(sound::kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &SoundPlayer::check);
}

SoundPlayer::~SoundPlayer()
{
    Stop();
}

bool SoundPlayer::Play(const QString &fileName, const QAudioDevice &device)
{
    Stop();
    auto stream = std::make_unique<SoundFileStream>();
    if (!stream->OpenFile(fileName)) {
        emit failed(myLoadResString(MessageIds::resSoundFileUnplayable).arg(stream->Problem()));
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(stream->SampleRate());
    format.setChannelCount(stream->Channels());
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        emit failed(myLoadResString(MessageIds::resSoundFormatRefused)
                        .arg(SoundDeviceLabel(device))
                        .arg(format.sampleRate())
                        .arg(format.channelCount()));
        return false;
    }
    m_durationMs = stream->Frames() * 1000 / stream->SampleRate();
    m_stream = std::move(stream);
    m_device = device;
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_watch.Reset();
    m_sink->start(m_stream.get());
    if (m_sink->error() == QAudio::OpenError || m_sink->state() == QAudio::StoppedState) {
        fail(myLoadResString(MessageIds::resSoundOpenFailed).arg(SoundDeviceLabel(device)));
        return false;
    }
    m_ticker.start();
    emit position(0, m_durationMs);
    return true;
}

void SoundPlayer::Stop()
{
    m_ticker.stop();
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    m_stream.reset();
}

void SoundPlayer::fail(const QString &message)
{
    Stop();
    emit failed(message);
}

// Looked at a few times a second rather than on every state change: the end, a fault and a device
// that went quiet are all seen here, and position updates come at a steady pace.
void SoundPlayer::check()
{
    if (!m_sink)
        return;
    const qint64 processed = m_sink->processedUSecs();
    emit position(std::min(processed / 1000, m_durationMs), m_durationMs);
    const QAudio::State state = m_sink->state();
    if (state == QAudio::IdleState && m_stream->atEnd()) {
        Stop();
        emit finished();
        return;
    }
    if (m_watch.Lost(processed, state, m_sink->error()))
        fail(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device)));
}
