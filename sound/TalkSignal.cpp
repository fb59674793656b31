#include "sound/TalkSignal.h"

#include <QStringList>

#include <algorithm>

namespace {

std::size_t Samples(int rate, int milliseconds)
{
    return static_cast<std::size_t>(rate) * static_cast<std::size_t>(milliseconds) / 1000;
}

} // namespace

TalkSignal::TalkSignal(int sampleRate, QHash<QString, std::vector<std::int16_t>> prompts,
                       std::vector<std::int16_t> markPeriod)
    : m_rate(sampleRate)
    , m_prompts(std::move(prompts))
    , m_markPeriod(std::move(markPeriod))
{
}

std::size_t TalkSignal::wholePeriods(std::size_t samples) const
{
    const std::size_t period = m_markPeriod.size();
    return (samples + period - 1) / period * period;
}

bool TalkSignal::Queue(char32_t c, QString &notice)
{
    if (c == U'\n' || c == U'\r')
        c = U' ';
    // Whether it can be sent does not depend on the case the receiver is in.
    ShiftState scratch = ShiftUnknown;
    QStringList names;
    if (!AppendCharacterPrompts(c, scratch, names, notice)) {
        // A control character typed (Backspace, Escape, ...) is named the way a terminal shows it,
        // never written raw back to one.
        if (c < 0x20 || c == 0x7f) {
            const QString shown = QLatin1Char('^') + QChar(static_cast<char16_t>(c == 0x7f ? u'?' : c + 0x40));
            notice.replace(QChar(static_cast<char16_t>(c)), shown);
        }
        return false;
    }
    m_characters.push_back(c);
    return true;
}

bool TalkSignal::NextCharacter(Piece &piece)
{
    piece = {};
    if (m_characters.empty())
        return false;
    const char32_t c = m_characters.front();
    m_characters.pop_front();
    if (!m_carrier) {
        // After the carrier was off a receiver's case is in doubt: the next letter or figure is
        // preceded by its shift, as at the start of a file.
        m_shift = ShiftUnknown;
        m_carrier = true;
        for (std::size_t i = 0; i < wholePeriods(Samples(m_rate, kLeadMs)); i += m_markPeriod.size())
            piece.samples.insert(piece.samples.end(), m_markPeriod.begin(), m_markPeriod.end());
    }
    QStringList names;
    QString notice;
    AppendCharacterPrompts(c, m_shift, names, notice);
    for (const QString &name : names) {
        const std::vector<std::int16_t> &prompt = m_prompts[name];
        piece.samples.insert(piece.samples.end(), prompt.begin(), prompt.end());
    }
    piece.text = QString::fromUcs4(&c, 1);
    piece.carrierOn = true;
    m_holdLeft = wholePeriods(Samples(m_rate, kHoldMs));
    return true;
}

void TalkSignal::NextFill(std::size_t room, Piece &piece)
{
    piece = {};
    if (m_carrier && m_holdLeft > 0) {
        // Whole periods, so a recording that follows starts at the phase the mark ends on.
        const std::size_t period = m_markPeriod.size();
        const std::size_t periods = std::max<std::size_t>(1, std::min(room, m_holdLeft) / period);
        for (std::size_t i = 0; i < periods; ++i)
            piece.samples.insert(piece.samples.end(), m_markPeriod.begin(), m_markPeriod.end());
        m_holdLeft -= std::min(m_holdLeft, periods * period);
        piece.carrierOn = m_holdLeft > 0;
        if (m_holdLeft == 0)
            m_carrier = false;
        return;
    }
    m_carrier = false;
    piece.samples.assign(room, 0);
}

void TalkSignal::CarrierLost()
{
    m_carrier = false;
    m_holdLeft = 0;
}
