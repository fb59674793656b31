// The sound server's line spoken to directly, against a PulseAudio of the test's own: an underrun is
// the server's own report at the exact frame it ran dry, the streams carry the program's name and a
// phone's role, a device removed under a stream ends it, and a server that dies is seen as lost at
// once by every stream, which then close without waiting for it; so is one that stops answering.
#include "PulseServer.h"
#include "sound/PulseSoundLine.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = 8000;

std::vector<std::int16_t> Tone(std::size_t frames)
{
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 1400 * double(i) / kRate));
    return samples;
}

SoundDevice Find(SoundLine &line, SoundDirection direction, const char *name)
{
    for (const SoundDevice &device : line.Devices(direction)) {
        if (device.id() == name)
            return device;
    }
    return {};
}

} // namespace

class PulseSoundLineTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<PulseSoundLine> m_line;

    std::unique_ptr<LineOutput> openOutput()
    {
        LineOpenResult result = LineOpenResult::OpenFailed;
        auto output =
            m_line->OpenOutput(Find(*m_line, SoundDirection::Output, PulseServer::kSink), kRate, 1, 100, result);
        return result == LineOpenResult::Opened ? std::move(output) : nullptr;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<PulseServer>();
        QVERIFY2(m_server->Start(), qPrintable(m_server->Problem()));
        m_line = PulseSoundLine::Connect();
        QVERIFY(m_line != nullptr);
    }
    void cleanup()
    {
        m_line.reset();
        m_server.reset();
    }

    void devicesAndDefaults()
    {
        QVERIFY(!Find(*m_line, SoundDirection::Output, PulseServer::kSink).isNull());
        QVERIFY(!Find(*m_line, SoundDirection::Input, PulseServer::kSource).isNull());
        // A sink's monitor is not listed as a line to listen to.
        QVERIFY(Find(*m_line, SoundDirection::Input, "line.monitor").isNull());
        QCOMPARE(m_line->DefaultDevice(SoundDirection::Input).id(), QByteArray(PulseServer::kSource));
        QCOMPARE(m_line->DefaultDevice(SoundDirection::Output).id(), QByteArray(PulseServer::kSink));
        QVERIFY(!m_line->Takes(SoundDevice(), kRate, 1));
        QVERIFY(!m_line->Takes(SoundDevice("line", {}), 0, 1));
    }

    // Each time the stream runs dry it says so once, at the frame it had played to: all it was given.
    void underrunAtTheFramePlayed()
    {
        auto output = openOutput();
        QVERIFY(output != nullptr);
        qint64 written = 0;
        for (const std::size_t frames : {std::size_t{1600}, std::size_t{800}, std::size_t{2401}}) {
            const std::vector<std::int16_t> tone = Tone(frames);
            output->Write(tone.data(), tone.size());
            written += static_cast<qint64>(frames);
            qint64 playedAt = -1;
            QVERIFY(QTest::qWaitFor([&] { return output->TakeUnderrun(playedAt); }, 15000));
            QCOMPARE(playedAt, written);
            QCOMPARE(output->Played(), written);
            QVERIFY(!output->TakeUnderrun(playedAt)); // told once
        }
        QVERIFY(!output->Lost());
    }

    void streamsShowTheProgramsName()
    {
        auto output = openOutput();
        QVERIFY(output != nullptr);
        const std::optional<QString> inputs =
            PulseServer::Pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        QVERIFY(inputs);
        QVERIFY2(inputs->contains(QStringLiteral("application.name = \"%1\"").arg(QCoreApplication::applicationName())),
                 qPrintable(*inputs));
        QVERIFY2(inputs->contains(QStringLiteral("media.role = \"phone\"")), qPrintable(*inputs));
    }

    // A device removed under a stream ends it, rather than the server moving it to another device
    // that the far end does not hear.
    void removedDeviceIsLost()
    {
        const std::optional<QString> module = PulseServer::Pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=going")});
        QVERIFY(module);
        const SoundDevice sink = Find(*m_line, SoundDirection::Output, "going");
        QVERIFY(!sink.isNull());
        LineOpenResult result = LineOpenResult::OpenFailed;
        auto output = m_line->OpenOutput(sink, kRate, 1, 100, result);
        QVERIFY(output != nullptr);
        auto input = m_line->OpenInput(SoundDevice("going.monitor", {}), kRate, 40, result);
        QVERIFY(input != nullptr);
        QVERIFY(PulseServer::Pactl({QStringLiteral("unload-module"), module->trimmed()}));
        QVERIFY(QTest::qWaitFor([&] { return output->Lost() && input->Lost(); }, 15000));
        QVERIFY(openOutput() != nullptr); // the line itself goes on
    }

    // A server that dies, or that stops answering but keeps its connections open (stopped, or
    // hung), is lost by output and input alike, rather than leaving a line that looks open and
    // carries nothing; closing them then waits for nothing (a hang here is the test's timeout), and
    // its devices are gone. A server that comes back, or answers again, is spoken to again.
    void serverGoneIsLost_data()
    {
        QTest::addColumn<bool>("dies");
        QTest::newRow("dies") << true;
        QTest::newRow("falls silent") << false;
    }
    void serverGoneIsLost()
    {
        QFETCH(bool, dies);
        auto output = openOutput();
        QVERIFY(output != nullptr);
        LineOpenResult result = LineOpenResult::OpenFailed;
        auto input = m_line->OpenInput(Find(*m_line, SoundDirection::Input, PulseServer::kSource), kRate, 40, result);
        QVERIFY(input != nullptr);
        const std::vector<std::int16_t> tone = Tone(800);
        output->Write(tone.data(), tone.size());
        QVERIFY(!output->Lost() && !input->Lost());
        if (dies)
            m_server->Kill();
        else
            m_server->Pause(true);
        QVERIFY(QTest::qWaitFor([&] { return output->Lost() && input->Lost(); }, 30000));
        QCOMPARE(output->Room(), qint64{0});
        output.reset();
        input.reset();
        QVERIFY(m_line->Devices(SoundDirection::Output).isEmpty());
        if (dies)
            QVERIFY2(m_server->Start(), qPrintable(m_server->Problem()));
        else
            m_server->Pause(false);
        QVERIFY(QTest::qWaitFor([&] { return openOutput() != nullptr; }, 15000));
    }
};

QTEST_GUILESS_MAIN(PulseSoundLineTest)
#include "PulseSoundLineTest.moc"
