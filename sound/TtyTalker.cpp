#include "TtyTalker.h"

#include "Localizer.h"
#include "MessageIds.h"
#include "PromptTable.h"
#include "SoundDevices.h"
#include "SoundTiming.h"
#include "TalkSignal.h"

#include <QAudioSink>
#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace {

constexpr int kMarkHz = 1400;

QString FromView(std::string_view name)
{
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// A mono recording's samples and rate; false with `problem` set.
bool ReadRecording(const QString &fileName, std::vector<std::int16_t> &samples, int &rate, QString &problem)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (file == nullptr) {
        problem = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
    samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(0, info.frames)));
    const sf_count_t got = info.channels == 1 ? sf_readf_short(file, samples.data(), info.frames) : -1;
    sf_close(file);
    if (got != info.frames) {
        problem = fileName;
        return false;
    }
    rate = info.samplerate;
    return true;
}

} // namespace

TtyTalker::TtyTalker(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(sound::kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &TtyTalker::check);
    m_feeder.setInterval(sound::kFeedMs);
    m_feeder.setTimerType(Qt::PreciseTimer);
    connect(&m_feeder, &QTimer::timeout, this, &TtyTalker::feed);
}

TtyTalker::~TtyTalker()
{
    Stop();
}

bool TtyTalker::loadPrompts(const QString &folder, QString &problem)
{
    m_prompts.clear();
    QStringList names;
    for (const prompts::PromptRow &row : prompts::kPromptTable)
        names.append(FromView(row.file));
    for (const prompts::ControlRecording &control : prompts::kControlRecordings)
        names.append(FromView(control.file));
    m_rate = 0;
    for (const QString &name : names) {
        std::vector<std::int16_t> samples;
        int rate = 0;
        if (!ReadRecording(folder + QLatin1Char('/') + name, samples, rate, problem))
            return false;
        if (m_rate != 0 && rate != m_rate) {
            problem = folder + QLatin1Char('/') + name;
            return false;
        }
        m_rate = rate;
        m_prompts.emplace(name, std::move(samples));
    }

    // The carrier around a burst: the mark tone at the recordings' own level, one whole number of
    // cycles long, starting at phase zero as they do.
    int peak = 0;
    for (std::int16_t sample : m_prompts.value(FromView(prompts::kLettersShiftPrompt)))
        peak = std::max(peak, std::abs(int{sample}));
    const int period = m_rate / std::gcd(m_rate, kMarkHz);
    m_markPeriod.resize(static_cast<std::size_t>(period));
    for (int i = 0; i < period; ++i) {
        const double angle = 2.0 * std::numbers::pi * kMarkHz * i / m_rate;
        m_markPeriod[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(peak * std::sin(angle)));
    }
    return true;
}

bool TtyTalker::Start(const QAudioDevice &device, const QString &promptFolder)
{
    Stop();
    QString problem;
    if (!loadPrompts(promptFolder, problem)) {
        emit failed(myLoadResString(MessageIds::resPromptsMissing).arg(problem));
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(m_rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        emit failed(
            myLoadResString(MessageIds::resSoundFormatRefused).arg(SoundDeviceLabel(device)).arg(m_rate).arg(1));
        return false;
    }
    m_device = device;
    m_shift = ShiftUnknown;
    m_busy = false;
    m_watch.Reset();
    m_signal = std::make_unique<TalkSignal>(m_rate, m_markPeriod);
    connect(m_signal.get(), &TalkSignal::carrierChanged, this, &TtyTalker::carrierChanged);
    m_sink = std::make_unique<QAudioSink>(device, format);
    // Pushed, not pulled: a device that pulls fills a buffer of its own choosing with the silence
    // between bursts, and a character typed then waits behind it. Pushed, only a few tens of
    // milliseconds are ever ahead of the speaker.
    m_sink->setBufferSize(format.bytesForDuration(sound::kLiveBufferUs));
    m_output = m_sink->start();
    if (m_output.isNull() || m_sink->error() == QAudio::OpenError || m_sink->state() == QAudio::StoppedState) {
        Stop();
        emit failed(myLoadResString(MessageIds::resSoundOpenFailed).arg(SoundDeviceLabel(device)));
        return false;
    }
    m_feeder.start();
    m_ticker.start();
    feed();
    return true;
}

void TtyTalker::feed()
{
    if (m_output.isNull() || !m_sink || m_sink->state() == QAudio::StoppedState)
        return;
    const qint64 room = m_sink->bytesFree() & ~qint64{1};
    if (room <= 0)
        return;
    m_pushBuffer.resize(room);
    const qint64 got = m_signal->read(m_pushBuffer.data(), room);
    if (got > 0)
        m_output->write(m_pushBuffer.constData(), got);
}

void TtyTalker::Stop()
{
    m_ticker.stop();
    m_feeder.stop();
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    if (m_signal && m_signal->CarrierOn())
        emit carrierChanged(false);
    m_signal.reset();
    m_busy = false;
}

void TtyTalker::fail(const QString &message)
{
    Stop();
    emit failed(message);
}

QStringList TtyTalker::Type(const QString &typed)
{
    QStringList notices;
    if (!m_signal)
        return notices;
    for (char32_t c : CodePoints(typed)) {
        if (c == U'\n' || c == U'\r')
            c = U' ';
        // After the carrier was off a receiver's case is in doubt: the next letter or figure is
        // preceded by its shift, as at the start of a file.
        if (!m_signal->CarrierOn())
            m_shift = ShiftUnknown;
        QStringList names;
        QString notice;
        if (!AppendCharacterPrompts(c, m_shift, names, notice)) {
            notices.append(notice);
            continue;
        }
        std::vector<std::int16_t> sound;
        for (const QString &name : names) {
            const std::vector<std::int16_t> &prompt = m_prompts[name];
            sound.insert(sound.end(), prompt.begin(), prompt.end());
        }
        m_signal->Queue(sound);
        m_busy = true;
    }
    feed(); // what fits goes out now, not at the next tick
    return notices;
}

bool TtyTalker::Busy() const
{
    return m_busy;
}

void TtyTalker::check()
{
    if (!m_sink)
        return;
    const qint64 processed = m_sink->processedUSecs();
    // Played out: the device has taken every sample up to the carrier's end.
    if (m_busy && !m_signal->CarrierOn() && processed * m_rate / 1000000 >= m_signal->CarrierOffAt()) {
        m_busy = false;
        emit drained();
    }
    if (m_watch.Lost(processed, m_sink->state(), m_sink->error()))
        fail(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device)));
}
