/*
 * Writes a mono 16-bit WAV through a replacement file, so that the target name gets the recording
 * only when Finish commits it. Begin, then Write calls, then Finish is the order; Discard drops
 * whatever is not committed, and Begin calls it first. An open sound file in the state is what
 * makes a recording active.
 */
#include "sound/LineRecording.h"

#include "platform/ErrorText.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"

#include <Mortise/FileReplacement.h>

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <sys/stat.h>

struct LineRecording::State {
    mortise::FileReplacement replacement;
    SNDFILE *file = nullptr;
};

LineRecording::LineRecording() = default;

LineRecording::~LineRecording()
{
    Discard();
}

bool LineRecording::Active() const
{
    return m_state && m_state->file != nullptr;
}

bool LineRecording::Begin(const QString &fileName, int sampleRate)
{
    Discard();
    m_problem.clear();
    // A device, a pipe or a folder never takes a recording: said as such, not as whatever opening
    // it would fail with.
    struct stat status { };
    if (::stat(QFile::encodeName(fileName).constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        m_problem = myLoadResString(MessageIds::resRecordingNotRegular).arg(fileName);
        return false;
    }
    // Kept local until everything has opened, so a failed Begin leaves no recording active.
    auto state = std::make_unique<State>();
    if (!state->replacement.Begin(QFile::encodeName(fileName).toStdString())) {
        m_problem = fileName + QStringLiteral(": ") + SystemErrorDescription(errno);
        return false;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor with the replacement, which still needs it after the sound
    // file is closed.
    state->file = sf_open_fd(state->replacement.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (state->file == nullptr) {
        m_problem = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(sf_strerror(nullptr));
        return false; // the replacement removes its temporary file
    }
    m_state = std::move(state);
    return true;
}

bool LineRecording::Write(const std::int16_t *samples, std::size_t count)
{
    if (!Active())
        return false;
    const auto frames = static_cast<sf_count_t>(count);
    if (sf_writef_short(m_state->file, samples, frames) != frames) {
        // The message is fetched before Discard closes the handle it comes from; Discard leaves
        // the problem text in place.
        m_problem = QString::fromLocal8Bit(sf_strerror(m_state->file));
        Discard();
        return false;
    }
    return true;
}

bool LineRecording::Finish()
{
    if (!Active())
        return false;
    // Closing writes the header's sizes; a failure there is a failure of the file.
    const int closed = sf_close(m_state->file);
    // Cleared at once, as Discard would otherwise close the same handle again.
    m_state->file = nullptr;
    if (closed != 0) {
        m_problem = QString::fromLocal8Bit(sf_error_number(closed));
        Discard();
        return false;
    }
    // Committed only after the close, when the header is complete.
    if (!m_state->replacement.Commit()) {
        m_problem = QString::fromStdString(m_state->replacement.Target()) + QStringLiteral(": ")
            + SystemErrorDescription(errno);
        m_state.reset();
        return false;
    }
    m_state.reset();
    return true;
}

void LineRecording::Discard()
{
    if (!m_state)
        return;
    // Closed before the state goes, because closing still writes through the replacement's
    // descriptor.
    if (m_state->file != nullptr)
        sf_close(m_state->file);
    m_state.reset(); // the replacement removes its temporary file
}
