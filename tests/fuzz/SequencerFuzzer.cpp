// Any UTF-16 text through the prompt sequencer. Checked against the rules, not against a second
// copy of the sequencer: the list starts with the silence; every character of the text (after the
// line-break replacement) is either voiced by one prompt or skipped with one notice, in order;
// shift prompts stand only where the case changes or after "~"; the closing shift ends the list
// exactly when the last character is not voiced in letters case.
#include "FuzzCheck.h"

#include "modem/PromptSequencer.h"
#include "modem/PromptTable.h"

#include <QString>

#include <optional>
#include <vector>

namespace {

enum class Case { Letters, Figures, Blank, Unknown };

const QString kSilence = QStringLiteral("smallsilence.wav");
const QString kLettersShift = QStringLiteral("LTRS.wav");
const QString kFiguresShift = QStringLiteral("FIGS.WAV");
const QString kClosingShift = QStringLiteral("LTRS.WAV");

// The case a character prompt is sent in, and the character it stands for.
struct Voiced {
    Case sentIn;
    char32_t key;
};

std::optional<Voiced> CharacterPrompt(const QString &file)
{
    for (const prompts::PromptRow &row : prompts::kPromptTable)
        if (QString::fromLatin1(row.file.data(), static_cast<qsizetype>(row.file.size())) == file) {
            const bool letter = (row.key >= U'a' && row.key <= U'z') || row.key == U' ';
            return Voiced{letter ? Case::Letters : row.key == U'~' ? Case::Blank : Case::Figures, row.key};
        }
    return std::nullopt;
}

// Built by hand: Qt's UTF-32 and UTF-16 decoders would drop a leading U+FEFF as a byte order mark.
QString Text(char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        const QChar pair[2] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        return QString(pair, 2);
    }
    return QString(QChar(static_cast<char16_t>(c)));
}

bool IsNoticeFor(const QString &notice, char32_t c)
{
    return notice
        == QStringLiteral("    '") + Text(c) + QStringLiteral("'character not supported by Boudot protocol!  Skipped.")
        || notice == QStringLiteral("(error) unknown character encountered:") + Text(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Code units taken as they are: lone surrogates and U+FEFF included.
    QString typed(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < typed.size(); ++i)
        typed[i] = QChar(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    const PromptSequence result = BuildPromptList(typed);

    QString working = result.UpperText;
    working.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    const std::vector<char32_t> characters = CodePoints(working);
    FUZZ_CHECK(result.TooLong == (static_cast<qsizetype>(characters.size()) > kLongestPromptText),
               "%zu characters, refused: %d", characters.size(), result.TooLong);
    if (result.TooLong) {
        FUZZ_CHECK(result.Prompts.isEmpty() && result.Notices.isEmpty() && result.NewText.isEmpty(),
                   "a refused text still gave output");
        return 0;
    }
    FUZZ_CHECK(!result.Prompts.isEmpty() && result.Prompts.front() == kSilence, "the list does not start with %s",
               qPrintable(kSilence));

    // Walk the prompts after the silence: shifts, character prompts and the closing shift.
    std::vector<Voiced> voiced;
    Case receiver = Case::Unknown; // at the start and after "~"
    bool shiftPending = false;
    Case pendingCase = Case::Letters;
    qsizetype end = result.Prompts.size();
    const bool closed = end > 1 && result.Prompts.back() == kClosingShift;
    if (closed)
        --end;
    for (qsizetype i = 1; i < end; ++i) {
        const QString &prompt = result.Prompts.at(i);
        if (prompt == kLettersShift || prompt == kFiguresShift) {
            const Case to = prompt == kLettersShift ? Case::Letters : Case::Figures;
            FUZZ_CHECK(!shiftPending, "two shifts in a row at %lld", static_cast<long long>(i));
            FUZZ_CHECK(receiver != to, "%s at %lld while already in that case", qPrintable(prompt),
                       static_cast<long long>(i));
            shiftPending = true;
            pendingCase = to;
            continue;
        }
        const std::optional<Voiced> character = CharacterPrompt(prompt);
        FUZZ_CHECK(character.has_value(), "\"%s\" at %lld is no prompt file", qPrintable(prompt),
                   static_cast<long long>(i));
        if (character->sentIn == Case::Blank) {
            FUZZ_CHECK(!shiftPending, "a shift before the blank marker at %lld", static_cast<long long>(i));
            receiver = Case::Unknown;
        } else {
            const bool needsShift = receiver != character->sentIn;
            FUZZ_CHECK(needsShift == shiftPending && (!shiftPending || pendingCase == character->sentIn),
                       "%s at %lld: shift %s", qPrintable(prompt), static_cast<long long>(i),
                       needsShift ? "missing" : "without a change of case");
            receiver = character->sentIn;
        }
        shiftPending = false;
        voiced.push_back(*character);
    }
    FUZZ_CHECK(!shiftPending, "the list ends in a shift");

    // Every character is voiced by the next character prompt or skipped by the next notice.
    const std::vector<char32_t> newText = CodePoints(result.NewText);
    FUZZ_CHECK(newText.size() == voiced.size(), "%zu characters voiced by %zu prompts", newText.size(), voiced.size());
    std::size_t nextVoiced = 0;
    qsizetype nextNotice = 0;
    enum class Last { None, Letter, Other, Open } last = Last::None;
    for (char32_t c : characters) {
        if (nextVoiced < newText.size() && newText[nextVoiced] == c) {
            FUZZ_CHECK(QChar::toLower(c) == voiced[nextVoiced].key, "U+%04X voiced by the prompt of U+%04X",
                       unsigned(c), unsigned(voiced[nextVoiced].key));
            last = voiced[nextVoiced].sentIn == Case::Letters ? Last::Letter : Last::Other;
            ++nextVoiced;
        } else {
            FUZZ_CHECK(nextNotice < result.Notices.size() && IsNoticeFor(result.Notices.at(nextNotice), c),
                       "U+%04X neither voiced nor noticed", unsigned(c));
            // A character of the letters class without a prompt of its own still counts as a letter
            // for the closing shift; only the sequencer's class test knows that, so leave it open.
            last = result.Notices.at(nextNotice).startsWith(QStringLiteral("(error)")) ? Last::Open : Last::Other;
            ++nextNotice;
        }
    }
    FUZZ_CHECK(nextVoiced == newText.size() && nextNotice == result.Notices.size(),
               "%zu voiced and %lld notices left over", newText.size() - nextVoiced,
               static_cast<long long>(result.Notices.size() - nextNotice));

    if (characters.empty())
        FUZZ_CHECK(!closed, "an empty text got the closing shift");
    else if (last != Last::Open)
        FUZZ_CHECK(closed == (last == Last::Other), "closing shift %s after U+%04X", closed ? "present" : "missing",
                   unsigned(characters.back()));
    return 0;
}
