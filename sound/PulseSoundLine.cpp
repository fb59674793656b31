#include "sound/PulseSoundLine.h"

#include "sound/SoundDeviceWatch.h"

#include <QByteArray>
#include <QCoreApplication>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// How long the server may take to answer one question before it counts as not answering.
constexpr int kAnswerMs = 5000;
// While a window follows the devices, how often a server that went away is looked for again.
constexpr int kRetryMs = 1000;
// How often a running stream asks the server where it is: a server that is stopped (or hangs)
// keeps its socket open and says nothing, so its silence is the only sign; a question unanswered
// for kAnswerMs makes the stream lost.
constexpr int kAskMs = 1000;
// A line stays on the device it was opened on: when that goes, the server would move the stream to
// another (the far end of the line hears nothing then, and nobody would be told); it ends instead,
// and the loss is said.
constexpr pa_stream_flags_t kStaysOnItsDevice = PA_STREAM_DONT_MOVE;

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// The wall-clock time `ms` from now, as the loop's timers take it.
timeval Later(int ms)
{
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t{static_cast<pa_usec_t>(ms)} * 1000);
    return when;
}

std::uint32_t BytesFor(int ms, const pa_sample_spec &spec)
{
    return static_cast<std::uint32_t>(pa_usec_to_bytes(pa_usec_t{static_cast<pa_usec_t>(ms)} * 1000, &spec));
}

pa_proplist *StreamProperties()
{
    pa_proplist *properties = pa_proplist_new();
    // A TTY line is a telephone call, in the mixer and in the server's routing.
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "TTY line");
    return properties;
}

} // namespace

// The loop and the connection to the server, shared by the line and its streams. Every callback
// runs on the loop's thread with its lock held, and none of them waits for anything.
class PulseConnection {
public:
    PulseConnection()
        : m_loop(pa_threaded_mainloop_new())
        // The mixer shows the program by this, not by the library's name.
        , m_name(QCoreApplication::instance() != nullptr ? QCoreApplication::applicationName().toUtf8()
                                                         : QByteArrayLiteral("Quillsong"))
    {
        pa_threaded_mainloop_set_name(m_loop, "sound server");
        pa_threaded_mainloop_start(m_loop);
    }

    ~PulseConnection()
    {
        {
            const LoopLock lock(m_loop);
            m_watching = false;
            if (m_retry != nullptr) {
                api()->time_free(m_retry);
                m_retry = nullptr;
            }
            drop();
        }
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    pa_threaded_mainloop *Loop() const { return m_loop; }

    // Under the lock, on any thread but the loop's: the context, connected anew when the last one
    // failed; null when no server answers.
    pa_context *Context()
    {
        if (m_context != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            drop();
        if (m_silent) {
            // A server that fell silent is not waited for again: it is asked for, and taken back
            // once it answers (contextChanged); till then there is none.
            if (m_context == nullptr)
                connect();
            return nullptr;
        }
        if (m_context == nullptr)
            connect();
        if (m_context == nullptr)
            return nullptr;
        // Held while waited on: another thread may drop it meanwhile.
        pa_context *context = pa_context_ref(m_context);
        WaitFor([context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        const bool ready = m_context == context && pa_context_get_state(context) == PA_CONTEXT_READY;
        pa_context_unref(context);
        return ready ? m_context : nullptr;
    }

    // Under the lock, on any thread but the loop's: waits for the loop until `done`, at most `ms`.
    template <typename Done> bool WaitFor(Done done, int ms = kAnswerMs)
    {
        if (done())
            return true;
        struct Deadline {
            pa_threaded_mainloop *loop;
            bool passed;
        } deadline{m_loop, false};
        const timeval when = Later(ms);
        pa_time_event *timer = api()->time_new(
            api(), &when,
            [](pa_mainloop_api *, pa_time_event *, const timeval *, void *data) {
                auto *late = static_cast<Deadline *>(data);
                late->passed = true;
                pa_threaded_mainloop_signal(late->loop, 0);
            },
            &deadline);
        while (!done() && !deadline.passed)
            pa_threaded_mainloop_wait(m_loop);
        api()->time_free(timer);
        if (done())
            return true;
        FellSilent();
        return false;
    }

    // Under the lock: the server holds its connection but has not answered for kAnswerMs (stopped,
    // or hung). The connection is let go, which ends every stream on it, and nothing waits for the
    // server again until it answers a new one.
    void FellSilent()
    {
        if (m_silent)
            return;
        m_silent = true;
        drop();
        if (m_watching)
            SoundDeviceWatch::Notify(); // its devices are out of reach
        connect();
        Signal();
    }

    void Signal() { pa_threaded_mainloop_signal(m_loop, 0); }

    // Under the lock: from now on the watch is told of devices that come and go, of a new default
    // and of the server going away or coming back.
    void Watch()
    {
        if (m_watching)
            return;
        m_watching = true;
        if (m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY)
            subscribe();
        else
            retryLater();
    }

private:
    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(m_loop); }

    void connect()
    {
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, m_name.constData());
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "quillsong");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "quillsong");
        m_context = pa_context_new_with_proplist(api(), nullptr, properties);
        pa_proplist_free(properties);
        if (m_context == nullptr)
            return;
        pa_context_set_state_callback(m_context, &PulseConnection::contextChanged, this);
        // Never starts a server of its own: no server is an answer too.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            drop();
    }

    void drop()
    {
        if (m_context == nullptr)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context); // tells the server, if it is there; waits for nothing
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    void subscribe()
    {
        pa_context_set_subscribe_callback(m_context, &PulseConnection::serverNews, this);
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE
                                                              | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *operation = pa_context_subscribe(m_context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    void retryLater()
    {
        if (m_retry != nullptr || !m_watching)
            return;
        const timeval when = Later(kRetryMs);
        m_retry = api()->time_new(api(), &when, &PulseConnection::retry, this);
    }

    static void retry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        auto *self = static_cast<PulseConnection *>(data);
        api->time_free(event);
        self->m_retry = nullptr;
        if (self->m_context != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context)))
            return; // connected, or on the way
        self->drop();
        self->connect();
        if (self->m_context == nullptr)
            self->retryLater();
    }

    static void contextChanged(pa_context *context, void *data)
    {
        auto *self = static_cast<PulseConnection *>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (context == self->m_context && state == PA_CONTEXT_READY)
            self->m_silent = false; // it answers (again)
        if (context == self->m_context && self->m_watching) {
            if (state == PA_CONTEXT_READY) {
                self->subscribe();
                SoundDeviceWatch::Notify(); // a server that came back may have other devices
            } else if (!PA_CONTEXT_IS_GOOD(state)) {
                SoundDeviceWatch::Notify(); // its devices went with it
                self->retryLater();
            }
        }
        self->Signal();
    }

    static void serverNews(pa_context *, pa_subscription_event_type_t event, std::uint32_t, void *)
    {
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A device's changes are mostly its volume; what matters is one coming or going, or the
        // server's default changing.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER || type != PA_SUBSCRIPTION_EVENT_CHANGE)
            SoundDeviceWatch::Notify();
    }

    pa_threaded_mainloop *m_loop;
    QByteArray m_name;
    pa_context *m_context = nullptr;
    pa_time_event *m_retry = nullptr;
    bool m_watching = false;
    bool m_silent = false; // the server stopped answering and has not answered since
};

namespace {

// A stream of the server, opened and closed under the loop's lock. A failed stream, or one on a
// connection that failed, is lost from that moment on.
class PulseStream {
public:
    explicit PulseStream(std::shared_ptr<PulseConnection> connection)
        : m_connection(std::move(connection))
    {
    }

    ~PulseStream()
    {
        const LoopLock lock(m_connection->Loop());
        if (m_watch != nullptr)
            api()->time_free(m_watch);
        if (m_question != nullptr) {
            pa_operation_cancel(m_question);
            pa_operation_unref(m_question);
        }
        if (m_stream == nullptr)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream); // a message to the server; no answer is waited for
        pa_stream_unref(m_stream);
    }

    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    pa_threaded_mainloop *Loop() const { return m_connection->Loop(); }
    pa_stream *Stream() const { return m_stream; }
    bool Lost() const { return m_lost.load(); }

    // Under the lock: a stream on `context` with the line's properties; null when the server
    // takes no such format.
    pa_stream *Make(pa_context *context, const pa_sample_spec &spec)
    {
        pa_proplist *properties = StreamProperties();
        m_stream = pa_stream_new_with_proplist(context, "TTY line", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (m_stream != nullptr)
            pa_stream_set_state_callback(m_stream, &PulseStream::stateChanged, this);
        return m_stream;
    }

    // Under the lock, after connecting: waits until the stream runs; false when it failed.
    bool WaitReady()
    {
        pa_stream *stream = m_stream;
        m_connection->WaitFor([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
        if (pa_stream_get_state(stream) != PA_STREAM_READY)
            return false;
        const timeval when = Later(kAskMs);
        m_watch = api()->time_new(api(), &when, &PulseStream::ask, this);
        return true;
    }

private:
    pa_mainloop_api *api() const { return pa_threaded_mainloop_get_api(m_connection->Loop()); }

    // On the loop's thread, every kAskMs while the stream runs: the last question answered, a new
    // one asked; one left unanswered too long, the stream is lost.
    static void ask(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *data)
    {
        auto *self = static_cast<PulseStream *>(data);
        const pa_usec_t now = pa_rtclock_now();
        if (self->m_question != nullptr && pa_operation_get_state(self->m_question) != PA_OPERATION_RUNNING) {
            pa_operation_unref(self->m_question);
            self->m_question = nullptr;
        }
        if (self->m_question != nullptr && now - self->m_askedAt > pa_usec_t{kAnswerMs} * 1000) {
            self->m_lost = true; // the server holds its connection but no longer answers
            self->m_connection->FellSilent();
            return;
        }
        if (self->m_lost.load() || !PA_STREAM_IS_GOOD(pa_stream_get_state(self->m_stream)))
            return;
        if (self->m_question == nullptr) {
            self->m_question = pa_stream_update_timing_info(self->m_stream, nullptr, nullptr);
            self->m_askedAt = now;
        }
        const timeval when = Later(kAskMs);
        api->time_restart(event, &when);
    }

    static void stateChanged(pa_stream *stream, void *data)
    {
        auto *self = static_cast<PulseStream *>(data);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->m_lost = true; // the device was removed, the stream killed, or the server ended
        self->m_connection->Signal();
    }

    std::shared_ptr<PulseConnection> m_connection;
    pa_stream *m_stream = nullptr;
    std::atomic<bool> m_lost{false};
    pa_time_event *m_watch = nullptr;
    pa_operation *m_question = nullptr; // the last question asked of the server
    pa_usec_t m_askedAt = 0;
};

class PulseOutput : public LineOutput {
public:
    PulseOutput(std::shared_ptr<PulseConnection> connection, int rate, int channels)
        : m_rate(rate)
        , m_frameBytes(2 * channels)
        , m_stream(std::move(connection))
    {
    }

    // Under the lock.
    LineOpenResult Open(pa_context *context, const SoundDevice &device, const pa_sample_spec &spec, int bufferMs)
    {
        pa_stream *stream = m_stream.Make(context, spec);
        if (stream == nullptr)
            return LineOpenResult::FormatRefused;
        pa_stream_set_underflow_callback(stream, &PulseOutput::ranDry, this);
        // The server keeps `bufferMs` ahead of the speaker, all its buffers counted, and asks for
        // more a quarter of that before it runs short. It starts, and after running dry starts
        // again, on the first frame written: a character written whole after a gap is played
        // whole, none of it skipped.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = BytesFor(bufferMs, spec);
        attributes.minreq = std::max<std::uint32_t>(attributes.tlength / 4, static_cast<std::uint32_t>(m_frameBytes));
        attributes.prebuf = static_cast<std::uint32_t>(m_frameBytes);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                                          | PA_STREAM_INTERPOLATE_TIMING | kStaysOnItsDevice);
        if (pa_stream_connect_playback(stream, device.id().constData(), &attributes, flags, nullptr, nullptr) < 0
            || !m_stream.WaitReady())
            return LineOpenResult::OpenFailed;
        return LineOpenResult::Opened;
    }

    qint64 Room() override
    {
        const LoopLock lock(m_stream.Loop());
        if (m_stream.Lost())
            return 0;
        const std::size_t bytes = pa_stream_writable_size(m_stream.Stream());
        return bytes == static_cast<std::size_t>(-1) ? 0 : static_cast<qint64>(bytes) / m_frameBytes;
    }

    void Write(const std::int16_t *frames, std::size_t count) override
    {
        const LoopLock lock(m_stream.Loop());
        if (m_stream.Lost() || count == 0)
            return;
        // Copied by the server's library; more than the buffer asks for waits in the server.
        if (pa_stream_write(m_stream.Stream(), frames, count * static_cast<std::size_t>(m_frameBytes), nullptr, 0,
                            PA_SEEK_RELATIVE)
            == 0)
            m_written += static_cast<qint64>(count);
    }

    qint64 Played() override
    {
        const LoopLock lock(m_stream.Loop());
        pa_usec_t usec = 0;
        if (!m_stream.Lost() && pa_stream_get_time(m_stream.Stream(), &usec) == 0)
            m_played = std::max(m_played, static_cast<qint64>(usec * static_cast<pa_usec_t>(m_rate) / 1000000));
        // Run dry, it has played all it was given, whatever its clock last said.
        m_played = std::min(std::max(m_played, m_dryAt), m_written);
        return m_played;
    }

    bool TakeUnderrun(qint64 &playedAt) override
    {
        const LoopLock lock(m_stream.Loop());
        if (!m_underrun)
            return false;
        m_underrun = false;
        playedAt = m_underrunAt;
        return true;
    }

    bool Lost() override { return m_stream.Lost(); }

private:
    // The server played everything written so far and wanted more: the position is exact.
    static void ranDry(pa_stream *, void *data)
    {
        auto *self = static_cast<PulseOutput *>(data);
        self->m_underrun = true;
        self->m_underrunAt = self->m_written;
        self->m_dryAt = self->m_written;
    }

    int m_rate;
    int m_frameBytes;
    // Frames, under the loop's lock.
    qint64 m_written = 0;
    qint64 m_played = 0;
    qint64 m_dryAt = 0;
    qint64 m_underrunAt = 0;
    bool m_underrun = false;
    // Last: closed, its callbacks gone, before the members they write to.
    PulseStream m_stream;
};

class PulseInput : public LineInput {
public:
    explicit PulseInput(std::shared_ptr<PulseConnection> connection)
        : m_stream(std::move(connection))
    {
    }

    // Under the lock.
    LineOpenResult Open(pa_context *context, const SoundDevice &device, const pa_sample_spec &spec, int bufferMs)
    {
        pa_stream *stream = m_stream.Make(context, spec);
        if (stream == nullptr)
            return LineOpenResult::FormatRefused;
        pa_stream_set_read_callback(stream, &PulseInput::readable, this);
        // What is heard comes in pieces of `bufferMs`, the device's latency set to match.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = BytesFor(bufferMs, spec);
        attributes.tlength = attributes.minreq = attributes.prebuf = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | kStaysOnItsDevice);
        if (pa_stream_connect_record(stream, device.id().constData(), &attributes, flags) < 0 || !m_stream.WaitReady())
            return LineOpenResult::OpenFailed;
        return LineOpenResult::Opened;
    }

    void Read(std::vector<std::int16_t> &samples) override
    {
        const LoopLock lock(m_stream.Loop());
        samples.insert(samples.end(), m_heard.begin(), m_heard.end());
        m_heard.clear();
    }

    bool Lost() override { return m_stream.Lost(); }

private:
    static void readable(pa_stream *stream, std::size_t, void *data)
    {
        auto *self = static_cast<PulseInput *>(data);
        const void *bytes = nullptr;
        std::size_t size = 0;
        while (pa_stream_peek(stream, &bytes, &size) == 0 && size > 0) {
            const std::size_t count = size / sizeof(std::int16_t);
            const std::size_t at = self->m_heard.size();
            self->m_heard.resize(at + count); // a hole in the record is heard as silence
            if (bytes != nullptr)
                std::memcpy(self->m_heard.data() + at, bytes, count * sizeof(std::int16_t));
            pa_stream_drop(stream);
        }
    }

    std::vector<std::int16_t> m_heard; // under the loop's lock
    // Last: closed, its callbacks gone, before the members they write to.
    PulseStream m_stream;
};

struct DeviceQuery {
    SoundDirection direction = SoundDirection::Output;
    QList<SoundDevice> devices;
    QByteArray defaultName;
    bool done = false;
    PulseConnection *connection = nullptr;
};

void SinkListed(pa_context *, const pa_sink_info *info, int last, void *data)
{
    auto *query = static_cast<DeviceQuery *>(data);
    if (last != 0) {
        query->done = true;
        query->connection->Signal();
        return;
    }
    query->devices.append(SoundDevice(info->name, QString::fromUtf8(info->description)));
}

void SourceListed(pa_context *, const pa_source_info *info, int last, void *data)
{
    auto *query = static_cast<DeviceQuery *>(data);
    if (last != 0) {
        query->done = true;
        query->connection->Signal();
        return;
    }
    // A sink's monitor hears our own output, not a line.
    if (info->monitor_of_sink == PA_INVALID_INDEX)
        query->devices.append(SoundDevice(info->name, QString::fromUtf8(info->description)));
}

void ServerDescribed(pa_context *, const pa_server_info *info, void *data)
{
    auto *query = static_cast<DeviceQuery *>(data);
    if (info != nullptr)
        query->defaultName =
            query->direction == SoundDirection::Output ? info->default_sink_name : info->default_source_name;
    query->done = true;
    query->connection->Signal();
}

// Under the lock: waits for `operation` to end; false when the server did not answer in time (its
// callbacks are cancelled then, so they never see the query again).
bool Answered(PulseConnection &connection, pa_operation *operation, const DeviceQuery &query)
{
    if (operation == nullptr)
        return false;
    connection.WaitFor([&] { return query.done || pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!query.done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return query.done;
}

pa_sample_spec SampleSpec(int rate, int channels)
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = static_cast<std::uint32_t>(std::max(rate, 0));
    spec.channels = static_cast<std::uint8_t>(std::clamp(channels, 0, 255));
    return spec;
}

} // namespace

std::unique_ptr<PulseSoundLine> PulseSoundLine::Connect()
{
    auto connection = std::make_shared<PulseConnection>();
    {
        const LoopLock lock(connection->Loop());
        if (connection->Context() == nullptr)
            return nullptr;
    }
    return std::unique_ptr<PulseSoundLine>(new PulseSoundLine(std::move(connection)));
}

PulseSoundLine::PulseSoundLine(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

PulseSoundLine::~PulseSoundLine() = default;

QList<SoundDevice> PulseSoundLine::Devices(SoundDirection direction)
{
    const LoopLock lock(m_connection->Loop());
    pa_context *context = m_connection->Context();
    if (context == nullptr)
        return {};
    DeviceQuery query;
    query.connection = m_connection.get();
    pa_operation *operation = direction == SoundDirection::Output
        ? pa_context_get_sink_info_list(context, &SinkListed, &query)
        : pa_context_get_source_info_list(context, &SourceListed, &query);
    return Answered(*m_connection, operation, query) ? query.devices : QList<SoundDevice>();
}

SoundDevice PulseSoundLine::DefaultDevice(SoundDirection direction)
{
    const QList<SoundDevice> devices = Devices(direction);
    QByteArray name;
    {
        const LoopLock lock(m_connection->Loop());
        pa_context *context = m_connection->Context();
        if (context == nullptr)
            return {};
        DeviceQuery query;
        query.connection = m_connection.get();
        query.direction = direction;
        if (!Answered(*m_connection, pa_context_get_server_info(context, &ServerDescribed, &query), query))
            return {};
        name = query.defaultName;
    }
    for (const SoundDevice &device : devices) {
        if (device.id() == name)
            return device;
    }
    return {};
}

bool PulseSoundLine::Takes(const SoundDevice &device, int rate, int channels)
{
    // The server converts any rate and layout it can name to the device's own.
    const pa_sample_spec spec = SampleSpec(rate, channels);
    pa_channel_map map;
    return !device.isNull() && pa_sample_spec_valid(&spec) != 0
        && pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) != nullptr;
}

std::unique_ptr<LineOutput> PulseSoundLine::OpenOutput(const SoundDevice &device, int rate, int channels, int bufferMs,
                                                       LineOpenResult &result)
{
    if (!Takes(device, rate, channels)) {
        result = LineOpenResult::FormatRefused;
        return nullptr;
    }
    auto output = std::make_unique<PulseOutput>(m_connection, rate, channels);
    {
        const LoopLock lock(m_connection->Loop());
        pa_context *context = m_connection->Context();
        result = context == nullptr ? LineOpenResult::OpenFailed
                                    : output->Open(context, device, SampleSpec(rate, channels), bufferMs);
    }
    return result == LineOpenResult::Opened ? std::move(output) : nullptr;
}

std::unique_ptr<LineInput> PulseSoundLine::OpenInput(const SoundDevice &device, int rate, int bufferMs,
                                                     LineOpenResult &result)
{
    if (!Takes(device, rate, 1)) {
        result = LineOpenResult::FormatRefused;
        return nullptr;
    }
    auto input = std::make_unique<PulseInput>(m_connection);
    {
        const LoopLock lock(m_connection->Loop());
        pa_context *context = m_connection->Context();
        result = context == nullptr ? LineOpenResult::OpenFailed
                                    : input->Open(context, device, SampleSpec(rate, 1), bufferMs);
    }
    return result == LineOpenResult::Opened ? std::move(input) : nullptr;
}

void PulseSoundLine::WatchDevices()
{
    const LoopLock lock(m_connection->Loop());
    m_connection->Watch();
}
