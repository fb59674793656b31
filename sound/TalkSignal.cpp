#include "TalkSignal.h"

#include <algorithm>
#include <cstring>

namespace {

std::size_t Samples(int rate, int milliseconds)
{
    return static_cast<std::size_t>(rate) * milliseconds / 1000;
}

} // namespace

TalkSignal::TalkSignal(int sampleRate, std::vector<std::int16_t> markPeriod, QObject *parent)
    : QIODevice(parent)
    , m_rate(sampleRate)
    , m_markPeriod(std::move(markPeriod))
{
    // Unbuffered: a read takes exactly what was asked for, so nothing runs ahead of the device.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

std::size_t TalkSignal::wholePeriods(std::size_t samples) const
{
    const std::size_t period = m_markPeriod.size();
    return (samples + period - 1) / period * period;
}

void TalkSignal::queueMark(std::size_t samples)
{
    // Whole periods, so the next recording starts at the phase this mark ends on.
    for (std::size_t i = 0; i < samples; i += m_markPeriod.size())
        m_queue.insert(m_queue.end(), m_markPeriod.begin(), m_markPeriod.end());
}

bool TalkSignal::Queue(const std::vector<std::int16_t> &sound)
{
    const bool carrierWasOff = !m_carrier;
    if (carrierWasOff) {
        m_carrier = true;
        m_markAt = 0;
        queueMark(wholePeriods(Samples(m_rate, kLeadMs)));
        emit carrierChanged(true);
    } else if (m_queue.empty() && m_markAt != 0) {
        // The hold mark is under way: it finishes its cycle before the next recording starts.
        m_queue.insert(m_queue.end(), m_markPeriod.begin() + static_cast<std::ptrdiff_t>(m_markAt), m_markPeriod.end());
        m_markAt = 0;
    }
    m_queue.insert(m_queue.end(), sound.begin(), sound.end());
    m_holdLeft = wholePeriods(Samples(m_rate, kHoldMs));
    return carrierWasOff;
}

qint64 TalkSignal::bytesAvailable() const
{
    // Always something: silence when nothing is to be sent, so the device keeps running and a
    // character typed later goes out at once.
    return std::max<qint64>(4096, static_cast<qint64>(m_queue.size()) * 2) + QIODevice::bytesAvailable();
}

qint64 TalkSignal::readData(char *data, qint64 maxSize)
{
    const std::size_t wanted = static_cast<std::size_t>(maxSize / 2);
    std::vector<std::int16_t> out;
    out.reserve(wanted);
    while (out.size() < wanted) {
        if (!m_queue.empty()) {
            const std::size_t take = std::min(wanted - out.size(), m_queue.size());
            out.insert(out.end(), m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(take));
            m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(take));
        } else if (m_carrier && m_holdLeft > 0) {
            // The hold is whole periods, so it ends where a recording would start.
            const std::size_t take = std::min({wanted - out.size(), m_holdLeft, m_markPeriod.size() - m_markAt});
            out.insert(out.end(), m_markPeriod.begin() + static_cast<std::ptrdiff_t>(m_markAt),
                       m_markPeriod.begin() + static_cast<std::ptrdiff_t>(m_markAt + take));
            m_markAt = (m_markAt + take) % m_markPeriod.size();
            m_holdLeft -= take;
        } else {
            if (m_carrier) {
                m_carrier = false;
                m_carrierOffAt = m_samplesOut + static_cast<qint64>(out.size());
                emit carrierChanged(false);
            }
            out.resize(wanted, 0);
        }
    }
    std::memcpy(data, out.data(), out.size() * 2);
    m_samplesOut += static_cast<qint64>(out.size());
    return static_cast<qint64>(out.size()) * 2;
}
