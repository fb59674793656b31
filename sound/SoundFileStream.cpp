#include "sound/SoundFileStream.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

void SoundFileStream::Closer::operator()(sf_private_tag *file) const
{
    sf_close(file);
}

SoundFileStream::SoundFileStream(QObject *parent)
    : QIODevice(parent)
{
}

SoundFileStream::~SoundFileStream() = default;

bool SoundFileStream::OpenFile(const QString &fileName)
{
    SF_INFO info{};
    m_file.reset(sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &info));
    if (!m_file) {
        m_problem = QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
    // Floating-point sound is read as 16-bit at its full scale, not rounded to silence.
    sf_command(m_file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    if (info.channels < 1 || info.samplerate < 1) {
        m_problem = QStringLiteral("%1 Hz, %2 channels").arg(info.samplerate).arg(info.channels);
        m_file.reset();
        return false;
    }
    m_rate = info.samplerate;
    m_channels = info.channels;
    m_frames = info.frames;
    m_read = 0;
    m_paddingLeft = qint64{m_rate} * kPaddingMs / 1000;
    m_ended = false;
    return open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 SoundFileStream::bytesAvailable() const
{
    const qint64 frameBytes = qint64{m_channels} * 2;
    return (m_frames > m_read ? (m_frames - m_read) * frameBytes : 0) + QIODevice::bytesAvailable();
}

qint64 SoundFileStream::readData(char *data, qint64 maxSize)
{
    // At the end nothing more comes: the device drains what it holds and goes idle.
    if (!m_file || m_ended)
        return 0;
    const sf_count_t wanted = maxSize / (qint64{m_channels} * 2);
    if (wanted <= 0)
        return 0;
    const sf_count_t got = sf_readf_short(m_file.get(), reinterpret_cast<short *>(data), wanted);
    if (got <= 0) {
        // The server still holds the last moments of sound when the stream runs dry, and stopping
        // drops them: silence follows the file, so what is dropped is silence.
        const qint64 padding = std::min<qint64>(m_paddingLeft, wanted) * m_channels;
        if (padding == 0) {
            m_ended = true;
            return 0;
        }
        std::memset(data, 0, static_cast<std::size_t>(padding) * 2);
        m_paddingLeft -= padding / m_channels;
        return padding * 2;
    }
    m_read += got;
    return got * m_channels * 2;
}
