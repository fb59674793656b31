/*
 * Turns typed text into TTY sound by running a feeder object in a thread of its own while the
 * talker stays in its caller's thread. Start loads the recordings, derives a carrier tone from
 * them, checks the format with the sound line, then starts the thread and opens the device there.
 * Type queues characters in the feeder and wakes it, and the feeder's signals are passed on as the
 * talker's own. Stop closes the device before the thread ends. A null m_feeder means nothing is
 * running, and the queries then answer from stored or fixed values.
 */
#include "sound/TtyTalker.h"

#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "modem/PromptTable.h"
#include "sound/SoundDevices.h"
#include "sound/TalkFeeder.h"
#include "sound/SoundTiming.h"
#include "sound/TalkSignal.h"

#include <QDateTime>

#include <QFile>
#include <QHash>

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
    // On a failed open there is no handle to ask, so the reason comes from the library's global
    // error, read with a null handle.
    SNDFILE *file = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info);
    if (file == nullptr) {
        problem = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
    samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(0, info.frames)));
    // A recording that is not mono gets -1, so it fails the same frame count check as a short
    // read.
    const sf_count_t got = info.channels == 1 ? sf_readf_short(file, samples.data(), info.frames) : -1;
    sf_close(file);
    if (got != info.frames) {
        problem = fileName;
        return false;
    }
    rate = info.samplerate;
    return true;
}

struct Prompts {
    QHash<QString, std::vector<std::int16_t>> recordings;
    int rate = 0;
    std::vector<std::int16_t> markPeriod;
};

bool LoadPrompts(const QString &folder, Prompts &prompts, QString &problem)
{
    QStringList names;
    for (const prompts::PromptRow &row : prompts::kPromptTable)
        names.append(FromView(row.file));
    for (const prompts::ControlRecording &control : prompts::kControlRecordings)
        names.append(FromView(control.file));
    for (const QString &name : names) {
        std::vector<std::int16_t> samples;
        int rate = 0;
        if (!ReadRecording(folder + QLatin1Char('/') + name, samples, rate, problem))
            return false;
        // The first recording sets the rate and the others must match it, because their samples
        // are later joined without resampling.
        if (prompts.rate != 0 && rate != prompts.rate) {
            problem = folder + QLatin1Char('/') + name;
            return false;
        }
        prompts.rate = rate;
        prompts.recordings.insert(name, samples);
    }

    // The carrier around a burst: the mark tone at the recordings' own level, one whole number of
    // cycles long, starting at phase zero as they do.
    int peak = 0;
    for (std::int16_t sample : prompts.recordings.value(FromView(prompts::kLettersShiftPrompt)))
        peak = std::max(peak, std::abs(int{sample}));
    // The shortest run holding whole cycles, so it can repeat without a phase jump: at 8000 Hz the
    // gcd with 1400 is 200, giving 40 samples that hold 7 cycles.
    const int period = prompts.rate / std::gcd(prompts.rate, kMarkHz);
    prompts.markPeriod.resize(static_cast<std::size_t>(period));
    for (int i = 0; i < period; ++i) {
        const double angle = 2.0 * std::numbers::pi * kMarkHz * i / prompts.rate;
        prompts.markPeriod[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(peak * std::sin(angle)));
    }
    return true;
}

} // namespace

TtyTalker::TtyTalker(QObject *parent)
    : QObject(parent)
{
    m_watch.setInterval(500);
    connect(&m_watch, &QTimer::timeout, this, &TtyTalker::watchFeeder);
}

void TtyTalker::watchFeeder()
{
    if (m_feeder == nullptr)
        return;
    if (QDateTime::currentMSecsSinceEpoch() - m_feeder->LastLook() < sound::kStallMs)
        return;
    // The feeder has not looked at its device for seconds: the sound library is stuck on a server
    // that went away. It is left as it is; the user is told.
    m_watch.stop();
    // A feeder that comes back to life must not report through this talker. Dropping both pointers
    // makes a later Stop return at once instead of blocking on the stuck thread, and a running
    // QThread must not be deleted.
    disconnect(m_feeder, nullptr, this, nullptr);
    m_feeder = nullptr;
    m_thread = nullptr;
    emit failed(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device)));
}

TtyTalker::~TtyTalker()
{
    Stop();
}

bool TtyTalker::Start(const SoundDevice &device, const QString &promptFolder)
{
    Stop();
    // Comes after Stop, which stores the earlier run's count here; otherwise a failed start would
    // still show it.
    m_unsentAtStop = 0;
    Prompts prompts;
    QString problem;
    if (!LoadPrompts(promptFolder, prompts, problem)) {
        emit failed(myLoadResString(MessageIds::resPromptsMissing).arg(problem));
        return false;
    }
    SoundLine &line = TheSoundLine();
    if (!line.Takes(device, prompts.rate, 1)) {
        emit failed(
            myLoadResString(MessageIds::resSoundFormatRefused).arg(SoundDeviceLabel(device)).arg(prompts.rate).arg(1));
        return false;
    }
    m_device = device;
    auto *feeder = new TalkFeeder(
        line, prompts.rate, TalkSignal(prompts.rate, std::move(prompts.recordings), std::move(prompts.markPeriod)));
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("talk feeder"));
    feeder->moveToThread(m_thread);
    // The feeder has no parent, so the end of its thread is what deletes it; Stop must not.
    connect(m_thread, &QThread::finished, feeder, &QObject::deleteLater);
    connect(feeder, &TalkFeeder::carrierChanged, this, &TtyTalker::carrierChanged);
    connect(feeder, &TalkFeeder::sent, this, &TtyTalker::sent);
    connect(feeder, &TalkFeeder::underrun, this, &TtyTalker::underrun);
    connect(feeder, &TalkFeeder::drained, this, &TtyTalker::drained);
    connect(feeder, &TalkFeeder::wantsMore, this, &TtyTalker::wantsMore);
    // With this as context the lambda runs in the talker's thread. In the feeder's own thread, the
    // blocking call in Stop would deadlock.
    connect(feeder, &TalkFeeder::lost, this,
            [this] { fail(myLoadResString(MessageIds::resSoundDeviceLost).arg(SoundDeviceLabel(m_device))); });
    // Set before the open is tried, so that Stop can clean up after a failure.
    m_feeder = feeder;
    feeder->SetDevice(device);
    m_thread->start();
    // Needs the thread already started, and returns once Open has finished, so the result can be
    // read straight after.
    QMetaObject::invokeMethod(feeder, "Open", Qt::BlockingQueuedConnection);
    const LineOpenResult result = feeder->OpenResult();
    if (result != LineOpenResult::Opened) {
        Stop();
        emit failed(result == LineOpenResult::FormatRefused
                        ? myLoadResString(MessageIds::resSoundFormatRefused)
                              .arg(SoundDeviceLabel(device))
                              .arg(prompts.rate)
                              .arg(1)
                        : myLoadResString(MessageIds::resSoundOpenFailed).arg(SoundDeviceLabel(device)));
        return false;
    }
    m_watch.start();
    return true;
}

void TtyTalker::Stop()
{
    if (m_feeder == nullptr)
        return;
    TalkFeeder *feeder = m_feeder;
    // What the feeder still says as it closes (the carrier going off) is told before it goes.
    QMetaObject::invokeMethod(feeder, "Close", Qt::BlockingQueuedConnection);
    // Read after Close, when the count is final, and before the thread ends and takes the feeder
    // with it.
    m_unsentAtStop = feeder->Unsent();
    disconnect(feeder, nullptr, this, nullptr);
    m_feeder = nullptr;
    m_watch.stop();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void TtyTalker::fail(const QString &message)
{
    Stop();
    // Told last, so a slot that asks Talking() gets false and may call Start again.
    emit failed(message);
}

QStringList TtyTalker::Type(const QString &typed)
{
    QStringList notices;
    if (m_feeder == nullptr)
        return notices;
    for (const char32_t c : CodePoints(typed)) {
        QString notice;
        // A refused character adds its notice and the rest of the text is still queued.
        if (!m_feeder->Queue(c, notice))
            notices.append(notice);
    }
    m_feeder->Wake();
    return notices;
}

bool TtyTalker::Busy() const
{
    return m_feeder != nullptr && m_feeder->Busy();
}

int TtyTalker::Unsent() const
{
    return m_feeder != nullptr ? m_feeder->Unsent() : m_unsentAtStop;
}

bool TtyTalker::WantsMore() const
{
    return m_feeder == nullptr || m_feeder->WantsMore();
}
