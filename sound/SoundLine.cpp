/*
 * Makes the line at its first use and keeps it for later callers. One mutex guards both the line
 * and the lists of lost streams, since callers may be on different threads.
 */
#include "sound/SoundLine.h"

#include "sound/FileSoundLine.h"
#include "sound/PulseSoundLine.h"
#include "sound/QtSoundLine.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace {

std::mutex g_lineLock;
std::unique_ptr<SoundLine> g_line;
// Never destroyed, not even at exit: that is the point of keeping them.
auto *const g_lostOutputs = new std::vector<std::unique_ptr<LineOutput>>;
auto *const g_lostInputs = new std::vector<std::unique_ptr<LineInput>>;

std::unique_ptr<SoundLine> LineFromEnvironment()
{
    const QString folder = qEnvironmentVariable("QUILLSONG_SOUND_LINE");
    if (folder.isEmpty()) {
        if (std::unique_ptr<PulseSoundLine> pulse = PulseSoundLine::Connect())
            return pulse;
        return std::make_unique<QtSoundLine>();
    }
    // Stays false when the speed is unset or no number, and the line then runs at 1.0.
    bool ok = false;
    const double speed = qEnvironmentVariable("QUILLSONG_SOUND_LINE_SPEED").toDouble(&ok);
    FileSoundLine::Faults faults;
    // Only exactly two parts count: "2000:500" sets 2000 and 500. An unset variable splits into
    // one empty part, so the faults keep their defaults.
    const QStringList starve = qEnvironmentVariable("QUILLSONG_SOUND_LINE_STARVE").split(QLatin1Char(':'));
    if (starve.size() == 2) {
        faults.starveAfterMs = starve[0].toLongLong();
        faults.starveForMs = starve[1].toLongLong();
    }
    return std::make_unique<FileSoundLine>(folder, ok ? speed : 1.0, faults);
}

} // namespace

SoundLine &TheSoundLine()
{
    const std::lock_guard lock(g_lineLock);
    if (!g_line)
        g_line = LineFromEnvironment();
    return *g_line;
}

void UseSoundLine(std::unique_ptr<SoundLine> line)
{
    const std::lock_guard lock(g_lineLock);
    // Destroys the previous line, so no reference from TheSoundLine() may still be in use. After
    // null, the next TheSoundLine() reads the environment again.
    g_line = std::move(line);
}

void KeepLostStream(std::unique_ptr<LineOutput> output)
{
    if (!output || !output->CloseMayHang())
        return; // closed here
    const std::lock_guard lock(g_lineLock);
    g_lostOutputs->push_back(std::move(output));
}

void KeepLostStream(std::unique_ptr<LineInput> input)
{
    if (!input || !input->CloseMayHang())
        return; // closed here
    const std::lock_guard lock(g_lineLock);
    g_lostInputs->push_back(std::move(input));
}
