// The signal a talking TTY sends, piece by piece: each character whole with its shift, the mark
// carrier before a burst and after it, silence when the carrier is off, and no break in the mark's
// cycle where a recording follows it.
#include "modem/PromptTable.h"
#include "sound/TalkSignal.h"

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

// Each prompt a run of 100 samples of a value of its own: 1000 + its place in the tables.
QHash<QString, std::vector<std::int16_t>> Prompts()
{
    QHash<QString, std::vector<std::int16_t>> prompts;
    std::int16_t value = 1000;
    for (const prompts::PromptRow &row : prompts::kPromptTable)
        prompts.insert(QString::fromLatin1(row.file.data(), static_cast<qsizetype>(row.file.size())),
                       Sound(100, value++));
    for (const prompts::ControlRecording &row : prompts::kControlRecordings)
        prompts.insert(QString::fromLatin1(row.file.data(), static_cast<qsizetype>(row.file.size())),
                       Sound(100, value++));
    return prompts;
}

std::vector<std::int16_t> Of(const QString &prompt)
{
    return Prompts().value(prompt);
}

std::vector<std::int16_t> Mark(std::size_t length)
{
    const std::vector<std::int16_t> period = Period();
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(period[i % period.size()]);
    return out;
}

std::vector<std::int16_t> Join(std::initializer_list<std::vector<std::int16_t>> parts)
{
    std::vector<std::int16_t> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TalkSignal Signal()
{
    return TalkSignal(kRate, Prompts(), Period());
}

bool QueueAll(TalkSignal &signal, const QString &text)
{
    bool all = true;
    for (const char32_t c : CodePoints(text)) {
        QString notice;
        all = signal.Queue(c, notice) && all;
    }
    return all;
}

// Everything the signal gives until its carrier is off, in fills of `room`.
std::vector<std::int16_t> Burst(TalkSignal &signal, std::size_t room)
{
    std::vector<std::int16_t> out;
    TalkSignal::Piece piece;
    while (signal.NextCharacter(piece))
        out.insert(out.end(), piece.samples.begin(), piece.samples.end());
    while (signal.CarrierOn()) {
        signal.NextFill(room, piece);
        out.insert(out.end(), piece.samples.begin(), piece.samples.end());
    }
    return out;
}

} // namespace

class TalkSignalTest : public QObject {
    Q_OBJECT

private slots:
    void silentUntilSomethingIsTyped()
    {
        TalkSignal signal = Signal();
        TalkSignal::Piece piece;
        QVERIFY(!signal.NextCharacter(piece));
        signal.NextFill(500, piece);
        QCOMPARE(piece.samples, Sound(500, 0));
        QVERIFY(!piece.carrierOn);
        QVERIFY(!signal.CarrierOn());
    }

    // A burst is: lead mark and the first character with its shift in one piece, each further
    // character whole, then the hold mark in whole periods, whatever the fill asked for.
    void oneBurst_data()
    {
        QTest::addColumn<int>("room");
        QTest::newRow("less than a period") << 7;
        QTest::newRow("a device's period") << 160;
        QTest::newRow("more than the hold") << 8192;
    }
    void oneBurst()
    {
        QFETCH(int, room);
        TalkSignal signal = Signal();
        QVERIFY(QueueAll(signal, QStringLiteral("A1")));
        TalkSignal::Piece first;
        QVERIFY(signal.NextCharacter(first));
        QCOMPARE(first.text, QStringLiteral("A"));
        QVERIFY(first.carrierOn);
        QCOMPARE(first.samples, Join({Mark(kLead), Of(QStringLiteral("LTRS.wav")), Of(QStringLiteral("a.wav"))}));
        TalkSignal::Piece second;
        QVERIFY(signal.NextCharacter(second));
        QCOMPARE(second.text, QStringLiteral("1"));
        QCOMPARE(second.samples, Join({Of(QStringLiteral("FIGS.WAV")), Of(QStringLiteral("1.wav"))}));
        QCOMPARE(Burst(signal, static_cast<std::size_t>(room)), Mark(kHold));
        TalkSignal::Piece after;
        signal.NextFill(10, after);
        QCOMPARE(after.samples, Sound(10, 0));
    }

    // Typed during the hold: no new lead, the case goes on; once the carrier was off, or lost
    // under it, the next burst opens with the lead and the shift again.
    void leadAndShiftAfterTheCarrier()
    {
        TalkSignal signal = Signal();
        QVERIFY(QueueAll(signal, QStringLiteral("1")));
        TalkSignal::Piece piece;
        QVERIFY(signal.NextCharacter(piece));
        signal.NextFill(400, piece);
        QVERIFY(QueueAll(signal, QStringLiteral("2")));
        QVERIFY(signal.NextCharacter(piece));
        QCOMPARE(piece.samples, Of(QStringLiteral("2.wav")));

        signal.CarrierLost();
        QVERIFY(QueueAll(signal, QStringLiteral("3")));
        QVERIFY(signal.NextCharacter(piece));
        QCOMPARE(piece.samples, Join({Mark(kLead), Of(QStringLiteral("FIGS.WAV")), Of(QStringLiteral("3.wav"))}));
    }

    // What a TTY cannot send is said, control characters in a form a terminal shows.
    void unsendableCharacters()
    {
        TalkSignal signal = Signal();
        QString notice;
        QVERIFY(!signal.Queue(U'\x7f', notice));
        QVERIFY2(notice.contains(QStringLiteral("^?")) && !notice.contains(QChar(0x7f)), qPrintable(notice));
        QVERIFY(!signal.Queue(U'\x08', notice));
        QVERIFY2(notice.contains(QStringLiteral("^H")), qPrintable(notice));
        QVERIFY(!signal.HasCharacters());
        QVERIFY(signal.Queue(U'\n', notice)); // a line break goes as a blank
        TalkSignal::Piece piece;
        QVERIFY(signal.NextCharacter(piece));
        QCOMPARE(piece.text, QStringLiteral(" "));
    }
};

QTEST_GUILESS_MAIN(TalkSignalTest)
#include "TalkSignalTest.moc"
