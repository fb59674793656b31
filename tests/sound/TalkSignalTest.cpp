// The signal a talking TTY sends, sample by sample: the mark carrier before a burst and after it,
// the characters' sound in between, silence when the carrier is off, and no break in the mark's
// cycle where a recording follows it.
#include "TalkSignal.h"

#include <QSignalSpy>
#include <QTest>

#include <numeric>
#include <vector>

namespace {

constexpr int kRate = 8000;
constexpr std::size_t kLead = kRate * TalkSignal::kLeadMs / 1000; // 1200: whole periods of 40
constexpr std::size_t kHold = kRate * TalkSignal::kHoldMs / 1000; // 2400

// A "mark" whose samples tell where in its period they are.
std::vector<std::int16_t> Period()
{
    std::vector<std::int16_t> period(40);
    std::iota(period.begin(), period.end(), std::int16_t{1});
    return period;
}

std::vector<std::int16_t> Sound(std::size_t length, std::int16_t value)
{
    return std::vector<std::int16_t>(length, value);
}

// Reads `count` samples in pieces of `piece` samples.
std::vector<std::int16_t> Take(TalkSignal &signal, std::size_t count, std::size_t piece = 4096)
{
    std::vector<std::int16_t> out(count);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t now = std::min(piece, count - done);
        const qint64 got = signal.read(reinterpret_cast<char *>(out.data() + done), static_cast<qint64>(now) * 2);
        if (got != static_cast<qint64>(now) * 2)
            return {};
        done += now;
    }
    return out;
}

std::vector<std::int16_t> Mark(std::size_t length, std::size_t phase = 0)
{
    const std::vector<std::int16_t> period = Period();
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(period[(phase + i) % period.size()]);
    return out;
}

std::vector<std::int16_t> Join(std::initializer_list<std::vector<std::int16_t>> parts)
{
    std::vector<std::int16_t> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

class TalkSignalTest : public QObject {
    Q_OBJECT

private slots:
    void silentUntilSomethingIsTyped()
    {
        TalkSignal signal(kRate, Period());
        QSignalSpy carrier(&signal, &TalkSignal::carrierChanged);
        QCOMPARE(Take(signal, 5000), Sound(5000, 0));
        QCOMPARE(carrier.count(), 0);
        QVERIFY(!signal.CarrierOn());
    }

    // Read in any pieces, one burst is: lead mark, the sound, hold mark, then silence.
    void oneBurst_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("one sample at a time") << 1;
        QTest::newRow("pieces across every boundary") << 7;
        QTest::newRow("a device's period") << 160;
        QTest::newRow("everything at once") << 8192;
    }
    void oneBurst()
    {
        QFETCH(int, piece);
        TalkSignal signal(kRate, Period());
        QSignalSpy carrier(&signal, &TalkSignal::carrierChanged);
        QVERIFY(signal.Queue(Sound(100, 7777)));
        QCOMPARE(carrier.count(), 1);
        QCOMPARE(carrier.at(0).at(0).toBool(), true);
        const std::size_t total = kLead + 100 + kHold + 500;
        QCOMPARE(Take(signal, total, static_cast<std::size_t>(piece)),
                 Join({Mark(kLead), Sound(100, 7777), Mark(kHold), Sound(500, 0)}));
        QCOMPARE(carrier.count(), 2);
        QCOMPARE(carrier.at(1).at(0).toBool(), false);
        QCOMPARE(signal.CarrierOffAt(), static_cast<qint64>(kLead + 100 + kHold));
        QCOMPARE(signal.SamplesOut(), static_cast<qint64>(total));
    }

    // Typed while the first character still sounds: no second lead, the hold only after the last.
    void typedDuringABurst()
    {
        TalkSignal signal(kRate, Period());
        QVERIFY(signal.Queue(Sound(100, 1111)));
        Take(signal, kLead + 50);
        QVERIFY(!signal.Queue(Sound(80, 2222)));
        QCOMPARE(Take(signal, 50 + 80 + kHold + 10),
                 Join({Sound(50, 1111), Sound(80, 2222), Mark(kHold), Sound(10, 0)}));
    }

    // Typed during the hold: the mark finishes its cycle, the sound follows at the phase it starts
    // at, and a full hold follows it.
    void typedDuringTheHold()
    {
        TalkSignal signal(kRate, Period());
        signal.Queue(Sound(100, 1111));
        Take(signal, kLead + 100 + 413); // ten periods and 13 samples into the hold
        QVERIFY(!signal.Queue(Sound(60, 3333)));
        QCOMPARE(Take(signal, 27 + 60 + kHold + 5), Join({Mark(27, 13), Sound(60, 3333), Mark(kHold), Sound(5, 0)}));
        QVERIFY(!signal.CarrierOn());
    }

    // Once the carrier was off, the next burst opens with the lead again.
    void nextBurstOpensWithTheLead()
    {
        TalkSignal signal(kRate, Period());
        QSignalSpy carrier(&signal, &TalkSignal::carrierChanged);
        signal.Queue(Sound(10, 1));
        Take(signal, kLead + 10 + kHold + 100);
        QVERIFY(signal.Queue(Sound(10, 2)));
        QCOMPARE(Take(signal, kLead + 10), Join({Mark(kLead), Sound(10, 2)}));
        QCOMPARE(carrier.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TalkSignalTest)
#include "TalkSignalTest.moc"
