/*
 * Simulates a sound device with plain files in one folder, so that separate processes can play to
 * and hear the same line. The line object turns the monotonic clock into a sample position counted
 * from an epoch stored in the folder. Outputs queue frames, mix them into the timeline as their
 * time comes and publish how far they have got; inputs read no further than the least published
 * position. An output's public calls and its own thread both move playback on, under one mutex.
 * Outputs and inputs keep a reference to the line object, which must outlive them.
 */
#include "sound/FileSoundLine.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kOutputId[] = "line";
constexpr char kInputId[] = "linein";

// The monotonic clock is shared by the processes of one machine and does not jump when the wall
// clock is set, so an epoch written by one process serves the others.
qint64 MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64{now.tv_sec} * 1000000000 + now.tv_nsec;
}

QByteArray Path(const QString &folder, const char *name)
{
    return QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name));
}

bool Gone(const QString &folder)
{
    return ::access(Path(folder, "gone").constData(), F_OK) == 0;
}

// The timeline file, locked while a writer mixes into it.
class Timeline {
public:
    explicit Timeline(const QString &folder)
        : m_fd(::open(Path(folder, "line.raw").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~Timeline()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Timeline(const Timeline &) = delete;
    Timeline &operator=(const Timeline &) = delete;

    bool Open() const { return m_fd >= 0; }

    // Reading, adding and writing back happen under one exclusive lock, or two outputs mixing the
    // same stretch would lose each other's sound. Each Timeline opens the file itself, so the lock
    // also holds between outputs of one process. Sums are clamped: 30000 + 10000 is stored as
    // 32767. Positions count samples, hence the doubling to bytes.
    void Mix(qint64 at, const std::int16_t *samples, std::size_t count)
    {
        ::flock(m_fd, LOCK_EX);
        m_scratch.assign(count, 0);
        Read(at, m_scratch.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            m_scratch[i] = static_cast<std::int16_t>(std::clamp(m_scratch[i] + samples[i], -32768, 32767));
        const auto bytes = static_cast<ssize_t>(count * 2);
        [[maybe_unused]] const ssize_t written =
            ::pwrite(m_fd, m_scratch.data(), static_cast<std::size_t>(bytes), at * 2);
        ::flock(m_fd, LOCK_UN);
    }

    // What lies there; silence beyond the end.
    void Read(qint64 at, std::int16_t *samples, std::size_t count) const
    {
        // A read past the end comes back short or empty, so whatever it leaves untouched must
        // already be zero.
        std::fill(samples, samples + count, std::int16_t{0});
        const ssize_t got = ::pread(m_fd, samples, count * 2, at * 2);
        (void)got;
    }

private:
    int m_fd;
    std::vector<std::int16_t> m_scratch;
};

class FileOutput : public LineOutput {
public:
    // The buffer is counted in frames: 100 ms gives 8000 * 100 / 1000 = 800. The frontier file is
    // named by process id and serial, which keeps outputs apart and lets an input see whether the
    // owner still runs.
    FileOutput(const FileSoundLine &line, int channels, int bufferMs, qint64 starveFrom, qint64 starveTo, int serial)
        : m_line(line)
        , m_timeline(line.Folder())
        , m_channels(channels)
        , m_bufferFrames(qint64{FileSoundLine::kRate} * bufferMs / 1000)
        , m_starveFrom(starveFrom)
        , m_starveTo(starveTo)
        , m_at(line.Now())
        , m_frontierPath(Path(line.Folder(), "outputs") + '/' + QByteArray::number(::getpid()) + '.'
                         + QByteArray::number(serial))
    {
        ::mkdir(Path(line.Folder(), "outputs").constData(), 0700);
        m_frontierFd = ::open(m_frontierPath.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        publish();
        // Started last, because the thread at once uses the queue state and the frontier file set
        // up above.
        m_server = std::thread([this] { serve(); });
    }
    // The thread is joined before the frontier file is closed, since it publishes through it.
    // Removing that file stops inputs from waiting for this output. Frames still queued are not
    // played.
    ~FileOutput() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        m_server.join();
        if (m_frontierFd >= 0)
            ::close(m_frontierFd);
        ::unlink(m_frontierPath.constData());
    }

    bool Opened() const { return m_timeline.Open() && m_frontierFd >= 0; }

    // Only frames that have arrived in the queue count against the buffer, not those held back.
    // Write takes more than fits, so the difference can be negative and is raised to 0.
    qint64 Room() override
    {
        const std::lock_guard lock(m_mutex);
        advance(m_line.Now());
        return std::max<qint64>(0, m_bufferFrames - queued());
    }

    void Write(const std::int16_t *frames, std::size_t count) override
    {
        const std::lock_guard lock(m_mutex);
        const qint64 now = m_line.Now();
        // Playback is brought up to now before the new frames join, so that they cannot fill a gap
        // that has already passed as silence.
        advance(now);
        Chunk chunk;
        chunk.samples.reserve(count);
        // Only the first channel goes onto the line: with two channels, frames 0, 1 and 2 are
        // taken from values 0, 2 and 4.
        for (std::size_t i = 0; i < count; ++i)
            chunk.samples.push_back(frames[i * static_cast<std::size_t>(m_channels)]);
        if (now >= m_starveFrom && now < m_starveTo) {
            m_heldBack.push_back(std::move(chunk));
            return;
        }
        arrive(std::move(chunk), now);
    }

    qint64 Played() override
    {
        const std::lock_guard lock(m_mutex);
        advance(m_line.Now());
        return m_played;
    }

    // Tells of an underrun once and then forgets it. Several since the last look count as one, at
    // the position of the first; `playedAt` is left alone when there was none.
    bool TakeUnderrun(qint64 &playedAt) override
    {
        const std::lock_guard lock(m_mutex);
        advance(m_line.Now());
        if (m_underrun)
            playedAt = m_dryAt;
        return std::exchange(m_underrun, false);
    }

    bool Lost() override { return Gone(m_line.Folder()); }

private:
    struct Chunk {
        std::vector<std::int16_t> samples;
        std::size_t taken = 0;
    };

    qint64 queued() const
    {
        qint64 total = 0;
        for (const Chunk &chunk : m_queue)
            total += static_cast<qint64>(chunk.samples.size() - chunk.taken);
        return total;
    }

    // With an 800-frame buffer, a first write of 400 only waits and a second one starts playback.
    // It starts at the arrival time, never earlier than the position already reached.
    void arrive(Chunk chunk, qint64 at)
    {
        m_queue.push_back(std::move(chunk));
        // As the server does: a stream that is not playing starts once its buffer is full.
        if (!m_playing && queued() >= m_bufferFrames) {
            m_playing = true;
            m_at = std::max(m_at, at);
        }
    }

    // Plays up to the line's time `now`.
    void advance(qint64 now)
    {
        // Held-back writes are put in their place in time even if this runs late. Say the stretch
        // ends at 1600, the queue ran out at 1200 and now is 1700: playing to 1600 first records
        // the underrun, the frames then arrive at 1600, and if they fill the buffer, 1600 to 1700
        // is played below.
        if (!m_heldBack.empty() && now >= m_starveTo) {
            // The starved feeder runs again: its writes arrive now, at the end of the stretch.
            const qint64 arrival = std::max(m_at, m_starveTo);
            if (m_playing)
                play(arrival);
            for (Chunk &chunk : m_heldBack)
                arrive(std::move(chunk), arrival);
            m_heldBack.clear();
        }
        if (m_playing)
            play(now);
        // A stopped output still moves along with the clock; otherwise its frontier would stand
        // still and hold up every input.
        if (!m_playing)
            m_at = std::max(m_at, now);
        // Published after the mixing, so that inputs are let on only to samples already in the
        // file.
        publish();
    }

    // Takes from the front chunk what is due: with 160 frames left and 100 due, 100 are mixed and
    // 60 stay for the next call. The line position and the played count advance together here, but
    // silence moves only the position.
    void play(qint64 until)
    {
        while (m_at < until && !m_queue.empty()) {
            Chunk &chunk = m_queue.front();
            const auto take = static_cast<std::size_t>(
                std::min<qint64>(until - m_at, static_cast<qint64>(chunk.samples.size() - chunk.taken)));
            m_timeline.Mix(m_at, chunk.samples.data() + chunk.taken, take);
            chunk.taken += take;
            m_at += static_cast<qint64>(take);
            m_played += static_cast<qint64>(take);
            if (chunk.taken == chunk.samples.size())
                m_queue.pop_front();
        }
        // A queue that ends exactly at `until` has not run dry yet; playback stops only when time
        // is left over.
        if (m_at < until) {
            // Ran dry: silence from here until the buffer is full again.
            m_playing = false;
            if (!m_underrun)
                m_dryAt = m_played;
            m_underrun = true;
        }
    }

    // Inputs hear the timeline only where every output has played it.
    void publish()
    {
        if (m_frontierFd >= 0) {
            const qint64 at = m_at;
            [[maybe_unused]] const ssize_t written = ::pwrite(m_frontierFd, &at, sizeof at, 0);
        }
    }

    // The device's own clock: it plays on whether or not anyone writes.
    void serve()
    {
        // The wait releases the mutex, so calls from the feeding thread get in between steps. The
        // step is 2 ms of real time: at speed 10 that is 160 samples.
        std::unique_lock lock(m_mutex);
        while (!m_ending) {
            advance(m_line.Now());
            m_wake.wait_for(lock, std::chrono::milliseconds(2));
        }
    }

    const FileSoundLine &m_line;
    Timeline m_timeline;
    int m_channels;
    qint64 m_bufferFrames;
    qint64 m_starveFrom, m_starveTo;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Chunk> m_queue;
    std::vector<Chunk> m_heldBack;
    qint64 m_at; // the line time played up to
    qint64 m_played = 0;
    bool m_playing = false;
    bool m_underrun = false;
    qint64 m_dryAt = 0; // frames played when it first ran dry since the last look
    bool m_ending = false;
    QByteArray m_frontierPath;
    int m_frontierFd = -1;
    std::thread m_server;
};

class FileInput : public LineInput {
public:
    explicit FileInput(const FileSoundLine &line)
        : m_line(line)
        , m_timeline(line.Folder())
        , m_at(line.Now())
    {
    }

    bool Opened() const { return m_timeline.Open(); }

    // Appends to `samples` whatever is new since the last call, and nothing when no output has
    // moved on. Hearing begins at the time the input was opened.
    void Read(std::vector<std::int16_t> &samples) override
    {
        const qint64 until = std::min(m_line.Now(), frontier());
        if (until <= m_at)
            return;
        const std::size_t at = samples.size();
        samples.resize(at + static_cast<std::size_t>(until - m_at));
        m_timeline.Read(m_at, samples.data() + at, static_cast<std::size_t>(until - m_at));
        m_at = until;
    }

    bool Lost() override { return Gone(m_line.Folder()); }

private:
    // Where every output of the line has got to; an output whose process ended holds nothing up.
    qint64 frontier() const
    {
        // With no outputs at all, the line is heard right up to now.
        qint64 least = m_line.Now();
        QDir outputs(m_line.Folder() + QStringLiteral("/outputs"));
        for (const QString &name : outputs.entryList(QDir::Files)) {
            const qint64 pid = name.section(QLatin1Char('.'), 0, 0).toLongLong();
            // Signal 0 only asks whether the process exists. Just ESRCH means it has ended; a
            // refusal for lack of permission means it is alive and its position counts.
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                continue;
            const int fd = ::open(QFile::encodeName(outputs.filePath(name)).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            qint64 at = 0;
            // A file just created may still be empty; without a whole position in it, it is passed
            // over.
            if (::pread(fd, &at, sizeof at, 0) == static_cast<ssize_t>(sizeof at))
                least = std::min(least, at);
            ::close(fd);
        }
        return least;
    }

    const FileSoundLine &m_line;
    Timeline m_timeline;
    qint64 m_at;
};

} // namespace

FileSoundLine::FileSoundLine(QString folder, double speed, Faults faults)
    : m_folder(std::move(folder))
    , m_speed(speed > 0 ? speed : 1.0)
    , m_faults(faults)
{
    QDir().mkpath(m_folder);
    // The first process on the line sets when it began; the others read it.
    const QByteArray epochPath = Path(m_folder, "epoch");
    // O_EXCL lets exactly one process create the file, so there is one epoch however many start
    // together.
    const int fd = ::open(epochPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        m_epochNs = MonotonicNs();
        [[maybe_unused]] const ssize_t written = ::write(fd, &m_epochNs, sizeof m_epochNs);
        ::close(fd);
        return;
    }
    // The file can exist before its contents do, so a short read is tried again, for about a
    // second at least, before this process falls back on a beginning of its own.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int existing = ::open(epochPath.constData(), O_RDONLY | O_CLOEXEC);
        const bool read = existing >= 0 && ::read(existing, &m_epochNs, sizeof m_epochNs) == sizeof m_epochNs;
        if (existing >= 0)
            ::close(existing);
        if (read)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // written by its maker just now
    }
    m_epochNs = MonotonicNs();
}

FileSoundLine::~FileSoundLine() = default;

qint64 FileSoundLine::Now() const
{
    // Half a second after the epoch at speed 2 this gives 0.5 * 8000 * 2 = 8000.
    return static_cast<qint64>(static_cast<double>(MonotonicNs() - m_epochNs) * kRate * m_speed / 1e9);
}

QList<SoundDevice> FileSoundLine::Devices(SoundDirection direction)
{
    if (Gone(m_folder))
        return {};
    return {direction == SoundDirection::Output ? SoundDevice(kOutputId, QStringLiteral("File line"))
                                                : SoundDevice(kInputId, QStringLiteral("File line input"))};
}

SoundDevice FileSoundLine::DefaultDevice(SoundDirection direction)
{
    const QList<SoundDevice> devices = Devices(direction);
    return devices.isEmpty() ? SoundDevice() : devices.first();
}

bool FileSoundLine::Takes(const SoundDevice &, int rate, int channels)
{
    return rate == kRate && channels >= 1 && channels <= 2;
}

std::unique_ptr<LineOutput> FileSoundLine::OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                                      LineOpenResult &result)
{
    // The format is judged first, so a wrong one is reported as such even when the device is gone.
    if (!Takes(device, rate, channels)) {
        result = LineOpenResult::FormatRefused;
        return nullptr;
    }
    if (device.id() != kOutputId || Gone(m_folder)) {
        result = LineOpenResult::OpenFailed;
        return nullptr;
    }
    // Equal bounds make an empty stretch, so without the fault no write is held back. With 500 ms
    // and 200 ms, it begins 4000 samples from now and lasts 1600.
    qint64 from = -1, to = -1;
    if (m_faults.starveAfterMs >= 0 && !m_starveUsed) {
        m_starveUsed = true;
        from = Now() + m_faults.starveAfterMs * kRate / 1000;
        to = from + m_faults.starveForMs * kRate / 1000;
    }
    auto output = std::make_unique<FileOutput>(*this, channels, bufferMs, from, to, ++m_serial);
    result = output->Opened() ? LineOpenResult::Opened : LineOpenResult::OpenFailed;
    return result == LineOpenResult::Opened ? std::move(output) : nullptr;
}

std::unique_ptr<LineInput> FileSoundLine::OpenInput(const SoundDevice &device, int rate, int, LineOpenResult &result)
{
    if (!Takes(device, rate, 1)) {
        result = LineOpenResult::FormatRefused;
        return nullptr;
    }
    if (device.id() != kInputId || Gone(m_folder)) {
        result = LineOpenResult::OpenFailed;
        return nullptr;
    }
    auto input = std::make_unique<FileInput>(*this);
    result = input->Opened() ? LineOpenResult::Opened : LineOpenResult::OpenFailed;
    return result == LineOpenResult::Opened ? std::move(input) : nullptr;
}
