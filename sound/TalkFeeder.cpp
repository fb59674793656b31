#include "sound/TalkFeeder.h"

#include "platform/ProcessPriority.h"

#include <QDateTime>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTickMs = 5;
constexpr double kBitsPerSecond = 45.45; // what the prompt recordings are sent at
// Characters named around a gap.
constexpr int kNamedAround = 4;

// The thread that feeds a device runs as sound needs: real-time where the system allows it, else
// at least at normal priority where it may, and never lowered with the rest of the process.
void RaiseThisThreadForSound()
{
    ExemptThisThreadFromOwnPriority();
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 4;
    // Returns the error number itself, zero for success. The reset flag keeps child processes from
    // inheriting the real-time class.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return;
    // getpriority() may return -1 as a real nice value, so errno, cleared first, tells it from a
    // failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0 && nice > 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 0); // allowed or not, it is worth asking
}

} // namespace

TalkFeeder::TalkFeeder(SoundLine &line, int rate, TalkSignal signal)
    : m_line(line)
    , m_rate(rate)
    , m_signal(std::move(signal))
{
    m_tick.setTimerType(Qt::PreciseTimer);
    // At least 1, because a zero interval would fire on every pass of the event loop: a speed of
    // 20 gives 0.25, which rounds to 0.
    m_tick.setInterval(std::max(1, static_cast<int>(std::lround(kTickMs / line.Speed()))));
    connect(&m_tick, &QTimer::timeout, this, &TalkFeeder::pump);
    // Queued, so Wake() only posts an event and pump() runs in the feeder's thread, never inside
    // the caller.
    connect(this, &TalkFeeder::wakeRequested, this, &TalkFeeder::pump, Qt::QueuedConnection);
}

TalkFeeder::~TalkFeeder()
{
    Close();
}

void TalkFeeder::Open()
{
    RaiseThisThreadForSound();
    m_output = m_line.OpenOutput(m_device, m_rate, 1, kBufferMs, m_openResult);
    if (!m_output)
        return;
    m_tick.start();
    // Fills the device without waiting for a tick, and stamps m_lastLook before TtyTalker starts
    // to watch it.
    pump();
}

void TalkFeeder::Close()
{
    m_tick.stop();
    // What is still unsent is counted against what the device has played by now, not at the
    // last tick: a character the far end has already heard is not reported as lost.
    if (m_output && !m_output->Lost()) {
        const std::lock_guard lock(m_lock);
        m_unsent = static_cast<int>(m_signal.CharactersQueued()) + unplayed(m_output->Played());
    }
    m_output.reset();
    if (m_carrier) {
        m_carrier = false;
        emit carrierChanged(false);
    }
    EndExemptionOfThisThread();
}

bool TalkFeeder::Queue(char32_t c, QString &notice)
{
    const std::lock_guard lock(m_lock);
    if (!m_signal.Queue(c, notice))
        return false;
    // These change under the lock pump() holds, so it cannot report drained() between the queuing
    // and the flags.
    ++m_unsent;
    m_busy = true;
    m_wantsMore = false;
    return true;
}

void TalkFeeder::Wake()
{
    emit wakeRequested();
}

void TalkFeeder::write(const TalkSignal::Piece &piece)
{
    m_output->Write(piece.samples.data(), piece.samples.size());
    const qint64 from = m_written;
    m_written += static_cast<qint64>(piece.samples.size());
    if (!piece.text.isEmpty()) {
        m_recent.push_back({from, m_written, piece.text});
        m_fillSinceCharacter = false;
        // The last piece of hold mark already says carrierOn false, yet is mark: the old m_carrier
        // makes it count as fill.
        emit sent(piece.text);
    } else if (piece.carrierOn || m_carrier) {
        m_fillSinceCharacter = true;
    }
    if (piece.carrierOn != m_carrier) {
        m_carrier = piece.carrierOn;
        if (!m_carrier)
            m_carrierOffAt = m_written;
        emit carrierChanged(m_carrier);
    }
}

void TalkFeeder::reportGap(qint64 playedAt)
{
    // The characters whose sound lay on either side of the silence.
    QString around;
    int before = 0;
    // Finds the first character ending after the gap. With ends at 100, 200 and 300, a gap at 200
    // gives the third; up to four before it and four from it on are named.
    auto it = std::upper_bound(m_recent.begin(), m_recent.end(), playedAt,
                               [](qint64 at, const Sent &sent) { return at < sent.to; });
    auto first = it;
    while (first != m_recent.begin() && before < kNamedAround) {
        --first;
        ++before;
    }
    int after = 0;
    for (auto at = first; at != m_recent.end() && (at < it || after < kNamedAround); ++at) {
        around += at->text;
        if (at >= it)
            ++after;
    }
    if (!around.isEmpty())
        emit underrun(around);
}

int TalkFeeder::unplayed(qint64 played) const
{
    // A character is on the line once the middle of its first stop bit has sounded: a receiver
    // has read it by then, and what follows is the same mark tone as the carrier after it.
    const auto tail = static_cast<qint64>(std::lround(1.5 * m_rate / kBitsPerSecond));
    int count = 0;
    for (const Sent &character : m_recent)
        count += character.to - tail > played ? 1 : 0;
    return count;
}

void TalkFeeder::pump()
{
    m_lastLook = QDateTime::currentMSecsSinceEpoch();
    if (!m_output)
        return;
    if (m_output->Lost()) {
        m_tick.stop();
        KeepLostStream(std::move(m_output));
        emit lost();
        return;
    }
    const std::lock_guard lock(m_lock);
    qint64 playedAt = 0;
    if (m_output->TakeUnderrun(playedAt) && m_carrier) {
        // Silence under the carrier: the far end may have taken it for the end of the burst.
        if (!m_fillSinceCharacter || playedAt < (m_recent.empty() ? 0 : m_recent.back().to))
            reportGap(playedAt);
        m_signal.CarrierLost();
        m_carrier = false;
        m_carrierOffAt = m_written;
        emit carrierChanged(false);
    }
    const qint64 played = m_output->Played();
    while (!m_recent.empty() && m_recent.front().to < played - m_rate)
        m_recent.pop_front();

    // Characters go out whole, as long as not more than a second is ahead of the speaker.
    const qint64 ahead = qint64{m_rate} * kAheadMs / 1000;
    TalkSignal::Piece piece;
    while (m_written - played < ahead && m_signal.NextCharacter(piece))
        write(piece);
    if (!m_signal.HasCharacters()) {
        const qint64 room = m_output->Room();
        if (room > 0) {
            m_signal.NextFill(static_cast<std::size_t>(room), piece);
            write(piece);
        }
    }

    m_unsent = static_cast<int>(m_signal.CharactersQueued()) + unplayed(played);
    const bool wanted = !m_signal.HasCharacters() && m_written - played < ahead;
    if (wanted && !m_wantsMore.exchange(true))
        emit wantsMore();
    if (m_busy && !m_carrier && !m_signal.HasCharacters() && played >= m_carrierOffAt) {
        m_busy = false;
        emit drained();
    }
}
