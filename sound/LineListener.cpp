#include "LineListener.h"

#include "Localizer.h"
#include "MessageIds.h"
#include "SoundDevices.h"
#include "SoundTiming.h"

#include <QAudioSource>

#include <cstring>

LineListener::LineListener(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(sound::kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &LineListener::check);
}

LineListener::~LineListener()
{
    close();
    m_recording.Discard();
}

bool LineListener::Start(const QAudioDevice &device, const QString &recordTo)
{
    Stop();
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        emit failed(
            myLoadResString(MessageIds::resSoundFormatRefused).arg(SoundDeviceLabel(device)).arg(kSampleRate).arg(1));
        return false;
    }
    if (!recordTo.isEmpty() && !m_recording.Begin(recordTo, kSampleRate)) {
        emit failed(myLoadResString(MessageIds::resRecordingFailed).arg(m_recording.Problem()));
        return false;
    }
    m_recordTo = recordTo;
    m_device = device;
    m_demodulator = std::make_unique<TtyDemodulator>(kSampleRate, m_bitRate);
    m_printer = BaudotText();
    m_meter = CarrierMeter(kSampleRate);
    m_odd.clear();
    m_samples = 0;
    m_watch.Reset();
    m_deaf = false;

    m_source = std::make_unique<QAudioSource>(device, format);
    m_source->setBufferSize(format.bytesForDuration(sound::kLiveBufferUs));
    m_input = m_source->start();
    if (m_input.isNull() || m_source->error() == QAudio::OpenError) {
        close();
        m_recording.Discard();
        emit failed(myLoadResString(MessageIds::resSoundOpenFailed).arg(SoundDeviceLabel(device)));
        return false;
    }
    connect(m_input, &QIODevice::readyRead, this, &LineListener::readAvailable);
    m_ticker.start();
    return true;
}

void LineListener::close()
{
    m_ticker.stop();
    if (m_source) {
        if (!m_input.isNull())
            disconnect(m_input, nullptr, this, nullptr);
        m_source->stop();
        m_source.reset();
    }
    m_input = nullptr;
}

void LineListener::Stop()
{
    if (!m_source)
        return;
    readAvailable();
    close();
    QString rest;
    m_printer.Finish(rest);
    if (!rest.isEmpty())
        emit heard(rest);
    if (m_recording.Active()) {
        if (m_recording.Finish())
            emit recordingDone(m_recordTo);
        else
            emit failed(myLoadResString(MessageIds::resRecordingFailed).arg(m_recording.Problem()));
    }
    emit stopped();
}

void LineListener::fail(const QString &message)
{
    // The fault is told first; what was heard up to it is kept: the recording is put in place as
    // far as it goes.
    emit failed(message);
    Stop();
}

void LineListener::SetDeaf(bool deaf)
{
    m_deaf = deaf;
}

void LineListener::readAvailable()
{
    if (m_input.isNull() || !m_source || m_source->state() == QAudio::StoppedState)
        return;
    QByteArray bytes = m_input->readAll();
    if (bytes.isEmpty())
        return;
    if (!m_odd.isEmpty()) {
        bytes.prepend(m_odd);
        m_odd.clear();
    }
    if (bytes.size() % 2 != 0) {
        m_odd = bytes.right(1);
        bytes.chop(1);
    }
    m_block.resize(static_cast<std::size_t>(bytes.size() / 2));
    std::memcpy(m_block.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    hear(m_block.data(), m_block.size());
}

void LineListener::hear(const std::int16_t *samples, std::size_t count)
{
    m_samples += static_cast<qint64>(count);
    if (m_recording.Active() && !m_recording.Write(samples, count))
        emit failed(myLoadResString(MessageIds::resRecordingFailed).arg(m_recording.Problem()));

    CarrierMeter::Reading reading;
    if (m_meter.Feed(samples, count, reading))
        emit level(reading.peakDb, reading.carrier);

    // Deaf, the demodulator hears silence in place of our own signal, so no character of it is
    // assembled and its clock runs on.
    const std::int16_t *heardSamples = samples;
    if (m_deaf) {
        m_silence.assign(count, 0);
        heardSamples = m_silence.data();
    }
    m_frames.clear();
    m_demodulator->Feed(heardSamples, count, 1, m_frames);
    QString text;
    for (const TtyDemodulator::Frame &frame : m_frames) {
        if (!frame.framingError)
            m_printer.Receive(frame.code, text);
    }
    if (!text.isEmpty())
        emit heard(text);
}

void LineListener::check()
{
    if (!m_source)
        return;
    readAvailable();
    if (!m_source)
        return;
    if (m_watch.Lost(m_samples, m_source->state(), m_source->error()))
        fail(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device)));
}
