#include "modem/BaudotText.h"

#include "modem/PromptTable.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::uint8_t kBlank = 0x00;
constexpr std::uint8_t kLineFeed = 0x02;
constexpr std::uint8_t kCarriageReturn = 0x08;
constexpr std::uint8_t kBell = 0x05; // in figures case
constexpr std::uint8_t kSpace = 0x04;

// Indexed by the code; an entry left at 0 prints nothing.
struct CaseTables {
    std::array<char16_t, 32> letters{};
    std::array<char16_t, 32> figures{};
};

// The same table the sequencer sends from, read the other way.
CaseTables buildTables()
{
    CaseTables tables;
    for (const prompts::PromptRow &row : prompts::kPromptTable) {
        const char16_t character =
            row.key >= U'a' && row.key <= U'z' ? char16_t(row.key - U'a' + U'A') : char16_t(row.key);
        if (row.cls == prompts::PromptClass::Letters)
            tables.letters[row.code] = character;
        else if (row.cls == prompts::PromptClass::Figures)
            tables.figures[row.code] = character;
        else
            tables.letters[row.code] = tables.figures[row.code] = character;
    }
    for (auto *table : {&tables.letters, &tables.figures}) {
        (*table)[kLineFeed] = u'\n';
        (*table)[kCarriageReturn] = u'\r';
        (*table)[kBlank] = u'~';
    }
    // The space's row is in the Letters class, so the loop filled only the letters table; without
    // this line a space in figures case would vanish.
    tables.figures[kSpace] = u' ';
    tables.figures[kBell] = u'\a';
    return tables;
}

} // namespace

// A line of a TTY's paper: held back no longer than that.
constexpr std::size_t kLongestHold = 72;
// A word in doubt longer than this is judged without waiting for its end.
constexpr std::size_t kLongestWord = 24;

namespace {

const CaseTables &tables()
{
    static const CaseTables built = buildTables();
    return built;
}

bool isVowel(char16_t letter)
{
    return letter == u'A' || letter == u'E' || letter == u'I' || letter == u'O' || letter == u'U' || letter == u'Y';
}

int bitsApart(std::uint8_t a, std::uint8_t b)
{
    int apart = 0;
    for (std::uint8_t x = a ^ b; x != 0; x = static_cast<std::uint8_t>(x & (x - 1)))
        ++apart;
    return apart;
}

} // namespace

bool BaudotText::put(Code code, bool figures, QString &text, std::vector<std::int64_t> *printedAt)
{
    const char16_t character = (figures ? tables().figures : tables().letters)[code.code];
    if (character == 0)
        return false;
    text += QChar(character);
    if (printedAt != nullptr)
        printedAt->push_back(code.at);
    m_afterBreak = character == u' ' || character == u'\r' || character == u'\n';
    return true;
}

void BaudotText::withdraw(qsizetype count, QString &text, std::vector<std::int64_t> *printedAt)
{
    const qsizetype here = std::min(count, text.size());
    text.chop(here);
    if (printedAt != nullptr)
        printedAt->resize(printedAt->size() - std::min(printedAt->size(), static_cast<std::size_t>(here)));
    m_withdrawn += count - here;
}

void BaudotText::print(Code code, QString &text, std::vector<std::int64_t> *printedAt)
{
    if (!m_doubtfulWord) {
        put(code, m_figures, text, printedAt);
        return;
    }
    if (m_word.empty())
        m_wordWhole = m_afterBreak;
    m_word.push_back({code, m_figures});
    if (m_atOnce && put(code, m_figures, text, printedAt))
        ++m_wordShown;
    if (code.code == kSpace || code.code == kLineFeed || code.code == kCarriageReturn || m_word.size() >= kLongestWord)
        endWord(text, printedAt);
}

void BaudotText::endWord(QString &text, std::vector<std::int64_t> *printedAt)
{
    m_doubtfulWord = false;
    const qsizetype shown = std::exchange(m_wordShown, 0);
    if (m_word.empty())
        return;
    const std::vector<WordCode> word = std::move(m_word);
    m_word.clear();
    const bool figures = word.front().figures;
    // The shift that would have left the word in the other case, perhaps damaged into its first code.
    const std::uint8_t shift = figures ? prompts::kLettersShiftCode : prompts::kFiguresShiftCode;
    const std::size_t first = word.front().code.doubt && bitsApart(word.front().code.code, shift) == 1 ? 1 : 0;
    int codes = 0, digits = 0;
    bool vowel = false;
    for (std::size_t i = first; i < word.size(); ++i) {
        const std::uint8_t code = word[i].code.code;
        if (code == kSpace || code == kLineFeed || code == kCarriageReturn || code == kBlank)
            continue;
        ++codes;
        const char16_t figure = tables().figures[code];
        digits += figure >= u'0' && figure <= u'9' ? 1 : 0;
        vowel = vowel || isVowel(tables().letters[code]);
    }
    const bool letters = figures && codes >= 2 && vowel && 2 * digits < codes;
    const bool numbers = !figures && m_wordWhole && codes >= 3 && !vowel && 2 * digits > codes;
    std::size_t from = 0;
    if (letters || numbers) {
        from = first;
        m_figures = numbers;
    }
    if (m_atOnce) {
        // Printed as it came: only a word read in the other case is printed again.
        if (!letters && !numbers)
            return;
        withdraw(shown, text, printedAt);
        m_afterBreak = m_wordWhole;
    }
    for (std::size_t i = from; i < word.size(); ++i)
        put(word[i].code, letters || numbers ? numbers : word[i].figures, text, printedAt);
}

void BaudotText::settle(SpaceRule rule, QString &text, std::vector<std::int64_t> *printedAt)
{
    m_spaceRule = rule;
    // Holding has to end and the rule be set before the replay, or receive would put the codes
    // straight back into m_held.
    m_holding = false;
    if (rule == SpaceRule::Unshifts)
        m_figures = false;
    const std::vector<Code> held = std::move(m_held);
    m_held.clear();
    for (const Code code : held)
        receive(code, text, printedAt);
}

void BaudotText::Receive(std::uint8_t code, QString &text)
{
    receive(Code{code, 0}, text, nullptr);
}

void BaudotText::Receive(std::uint8_t code, std::int64_t at, QString &text, std::vector<std::int64_t> &printedAt)
{
    receive(Code{code, at}, text, &printedAt);
}

void BaudotText::ReceiveAfterDoubt(std::uint8_t code, std::int64_t at, QString &text,
                                   std::vector<std::int64_t> &printedAt)
{
    receive(Code{code, at, true}, text, &printedAt);
}

void BaudotText::receiveAtOnce(Code received, QString &text, std::vector<std::int64_t> *printedAt)
{
    const std::uint8_t code = received.code;
    const bool shift = code == prompts::kLettersShiftCode || code == prompts::kFiguresShiftCode;
    // As when reading a whole recording: a code in doubt begins a word to be judged, a shift ends one.
    if (received.doubt || shift)
        endWord(text, printedAt);
    m_doubtfulWord = m_doubtfulWord || received.doubt;
    if (shift) {
        // A shift in doubt tells nothing of the sender.
        if (m_unshiftedOnSpace && m_spaceRule == SpaceRule::Unknown && !received.doubt)
            m_spaceRule = code == prompts::kLettersShiftCode ? SpaceRule::KeepsCase : SpaceRule::Unshifts;
        m_unshiftedOnSpace = false;
        m_figures = code == prompts::kFiguresShiftCode;
        return;
    }
    print(received, text, printedAt);
    if (code == kSpace && m_figures && m_spaceRule != SpaceRule::KeepsCase) {
        m_figures = false;
        m_unshiftedOnSpace = true;
    }
}

void BaudotText::receive(Code received, QString &text, std::vector<std::int64_t> *printedAt)
{
    received.code &= 0x1F;
    if (m_atOnce) {
        receiveAtOnce(received, text, printedAt);
        return;
    }
    const std::uint8_t code = received.code;
    const bool shift = code == prompts::kLettersShiftCode || code == prompts::kFiguresShiftCode;
    if (m_holding) {
        if (shift && received.doubt) {
            // A shift in doubt tells nothing of the sender: what was held reads in letters, as
            // after either shift under unshift on space.
            m_holding = false;
            m_figures = false;
            const std::vector<Code> held = std::move(m_held);
            m_held.clear();
            for (const Code c : held)
                receive(c, text, printedAt);
        } else if (code == prompts::kLettersShiftCode)
            settle(SpaceRule::KeepsCase, text, printedAt);
        else if (code == prompts::kFiguresShiftCode)
            settle(SpaceRule::Unshifts, text, printedAt);
        else {
            m_held.push_back(received);
            if (m_held.size() >= kLongestHold)
                settle(SpaceRule::Unshifts, text, printedAt);
            return;
        }
    }
    // A code in doubt begins a word to be judged; a shift heard whole ends one.
    if (received.doubt || shift)
        endWord(text, printedAt);
    m_doubtfulWord = m_doubtfulWord || received.doubt;
    if (code == prompts::kLettersShiftCode) {
        m_figures = false;
        return;
    }
    if (code == prompts::kFiguresShiftCode) {
        m_figures = true;
        return;
    }
    print(received, text, printedAt);
    if (code == kSpace && m_figures) {
        if (m_spaceRule == SpaceRule::Unshifts)
            m_figures = false;
        else if (m_spaceRule == SpaceRule::Unknown)
            m_holding = true;
    }
}

void BaudotText::Finish(QString &text)
{
    if (m_holding)
        settle(SpaceRule::Unshifts, text, nullptr);
    endWord(text, nullptr);
}

void BaudotText::Finish(QString &text, std::vector<std::int64_t> &printedAt)
{
    if (m_holding)
        settle(SpaceRule::Unshifts, text, &printedAt);
    endWord(text, &printedAt);
}

void BaudotText::JudgeWord(QString &text, std::vector<std::int64_t> &printedAt)
{
    endWord(text, &printedAt);
}

void BaudotText::CarrierEnded(QString &text, std::vector<std::int64_t> &printedAt)
{
    Finish(text, printedAt);
    m_figures = false;
    // Otherwise the next carrier's first shift would count as evidence about a space before the
    // break.
    m_unshiftedOnSpace = false;
}
