#include "sound/LineListener.h"

#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "sound/SoundDevices.h"

#include <algorithm>
#include <cmath>

namespace {

// How often the input is read: a character shows well within the time a TTY takes for one bit.
constexpr int kReadMs = 20;
// What the input device holds before we read it.
constexpr int kInputBufferMs = 40;

} // namespace

LineListener::LineListener(QObject *parent)
    : QObject(parent)
{
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &LineListener::readAvailable);
}

LineListener::~LineListener()
{
    close();
    m_recording.Discard();
}

bool LineListener::Start(const SoundDevice &device, const QString &recordTo)
{
    Stop();
    SoundLine &line = TheSoundLine();
    if (!line.Takes(device, kSampleRate, 1)) {
        emit failed(
            myLoadResString(MessageIds::resSoundFormatRefused).arg(SoundDeviceLabel(device)).arg(kSampleRate).arg(1));
        return false;
    }
    if (!recordTo.isEmpty() && !m_recording.Begin(recordTo, kSampleRate)) {
        emit failed(myLoadResString(MessageIds::resRecordingFailed).arg(m_recording.Problem()));
        return false;
    }
    LineOpenResult result = LineOpenResult::OpenFailed;
    m_input = line.OpenInput(device, kSampleRate, kInputBufferMs, result);
    if (!m_input) {
        m_recording.Discard();
        emit failed(myLoadResString(MessageIds::resSoundOpenFailed).arg(SoundDeviceLabel(device)));
        return false;
    }
    m_recordTo = recordTo;
    m_device = device;
    TtyReceiverSettings settings;
    settings.bitRate = m_bitRate;
    settings.live = true;
    m_receiver = std::make_unique<TtyReceiver>(kSampleRate, settings);
    m_meter = CarrierMeter(kSampleRate);
    m_samples = 0;
    m_shown = 0;
    m_stood = 0;
    m_unsettled.clear();
    m_rateUntold = 0;
    m_deaf = false;
    m_ticker.setInterval(std::max(1, static_cast<int>(std::lround(kReadMs / line.Speed()))));
    m_ticker.start();
    return true;
}

void LineListener::close()
{
    m_ticker.stop();
    m_input.reset();
}

void LineListener::Stop()
{
    if (!m_input)
        return;
    readAvailable();
    if (!m_input)
        return; // it failed as it was read, and stopped then
    close();
    end();
}

void LineListener::end()
{
    // Nothing heard is lost: what the receiver still holds is told, and the recording is put in
    // place as far as it goes.
    finishCall();
    if (m_recording.Active()) {
        if (m_recording.Finish())
            emit recordingDone(m_recordTo);
        else
            emit failed(myLoadResString(MessageIds::resRecordingFailed).arg(m_recording.Problem()));
    }
    emit stopped();
}

void LineListener::SetDeaf(bool deaf)
{
    m_deaf = deaf;
}

void LineListener::readAvailable()
{
    if (!m_input)
        return;
    m_block.clear();
    m_input->Read(m_block);
    if (!m_block.empty())
        hear(m_block.data(), m_block.size());
    if (m_input && m_input->Lost()) {
        KeepLostStream(std::move(m_input)); // nothing more comes from it
        m_ticker.stop();
        emit failed(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device)));
        end();
    }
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
    TtyReceived received;
    m_receiver->Feed(heardSamples, count, 1, received);
    tell(received);
}

void LineListener::tell(const TtyReceived &received)
{
    if (received.replaceFrom >= 0) {
        const auto takenBack = static_cast<int>(m_shown - received.replaceFrom);
        if (received.readAgain)
            emit heardAgain(m_receiver->LeadingBitsPerSecond(), takenBack);
        else
            emit putRight(takenBack);
        m_shown = received.replaceFrom;
        if (m_shown >= m_stood) {
            m_unsettled.truncate(m_shown - m_stood);
        } else {
            m_unsettled.clear();
            m_stood = m_shown;
        }
    }
    // The rate is said on a line of its own, which a view cannot put right across: while a word
    // in doubt may yet be put right, it waits for that.
    if (received.rateFound > 0)
        m_rateUntold = received.rateFound;
    if (m_rateUntold > 0 && received.unsettledFrom < 0) {
        emit rateHeard(m_rateUntold);
        m_rateUntold = 0;
    }
    m_shown += received.text.size();
    m_unsettled += received.text;
    if (!received.text.isEmpty())
        emit heard(received.text);
    const qint64 stands = received.unsettledFrom >= 0 ? received.unsettledFrom : m_shown;
    if (stands > m_stood) {
        const QString text = m_unsettled.left(stands - m_stood);
        m_unsettled.remove(0, text.size());
        m_stood = stands;
        emit stood(text);
    }
}

void LineListener::finishCall()
{
    TtyReceived received;
    m_receiver->Finish(received);
    tell(received);
}
