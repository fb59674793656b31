#include "modem/PromptSequencer.h"

#include "modem/PromptTable.h"

#include <QLatin1StringView>

#include <vector>

namespace {

using prompts::PromptClass;
using prompts::PromptRow;

QString FromView(std::string_view name)
{
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// A row's prompt file name, made once: the prompts of a long text share it.
const QString &RowFile(const PromptRow &row)
{
    static const std::vector<QString> files = [] {
        std::vector<QString> names;
        names.reserve(prompts::kPromptTable.size());
        for (const PromptRow &each : prompts::kPromptTable)
            names.push_back(FromView(each.file));
        return names;
    }();
    return files[static_cast<std::size_t>(&row - prompts::kPromptTable.data())];
}

void AppendCodePoint(QString &out, char32_t c)
{
    // QString holds UTF-16, so a code point above U+FFFF takes two units, high surrogate first.
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c))); // includes a lone surrogate, kept as it was typed
    }
}

// Simple case mapping, one character at a time: no character grows into two.
QString ToUpper(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (char32_t c : CodePoints(text))
        AppendCodePoint(out, QChar::toUpper(c));
    return out;
}

// Membership of a class, without regard to letter case. The table's keys are folded once, not
// again for every character of a long text.
bool InClass(char32_t c, PromptClass cls)
{
    static const std::vector<char32_t> foldedKeys = [] {
        std::vector<char32_t> keys;
        keys.reserve(prompts::kPromptTable.size());
        for (const PromptRow &row : prompts::kPromptTable)
            keys.push_back(QChar::toCaseFolded(row.key));
        return keys;
    }();
    const char32_t folded = QChar::toCaseFolded(c);
    std::size_t i = 0;
    for (const PromptRow &row : prompts::kPromptTable) {
        if (row.cls == cls && foldedKeys[i] == folded)
            return true;
        ++i;
    }
    return false;
}

// The table row keyed exactly by the character's lower-case form.
const PromptRow *FindRow(char32_t c)
{
    // The table's keys are lower case, while BuildPromptList passes capitals.
    const char32_t key = QChar::toLower(c);
    for (const PromptRow &row : prompts::kPromptTable) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

QString CharacterText(char32_t c)
{
    QString out;
    AppendCodePoint(out, c);
    return out;
}

} // namespace

std::vector<char32_t> CodePoints(const QString &text)
{
    std::vector<char32_t> out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            // Skips the low surrogate just consumed, so the pair counts as one character.
            ++i;
        } else {
            out.push_back(unit.unicode());
        }
    }
    return out;
}

bool AppendCharacterPrompts(char32_t c, ShiftState &state, QStringList &out, QString &notice)
{
    if (InClass(c, PromptClass::Letters)) {
        if (state != ShiftLetters) {
            state = ShiftLetters;
            static const QString letters = FromView(prompts::kLettersShiftPrompt);
            out.append(letters);
        }
    } else if (InClass(c, PromptClass::Blank)) {
        state = ShiftUnknown; // the blank leaves the receiver's case in doubt
    } else if (InClass(c, PromptClass::Figures)) {
        if (state != ShiftFigures) {
            state = ShiftFigures;
            static const QString figures = FromView(prompts::kFiguresShiftPrompt);
            out.append(figures);
        }
    } else {
        notice = QLatin1StringView("    '") + CharacterText(c)
            + QLatin1StringView("'character not supported by Boudot protocol!  Skipped.");
        return false;
    }

    if (const PromptRow *row = FindRow(c)) {
        out.append(RowFile(*row));
        return true;
    }
    notice = QLatin1StringView("(error) unknown character encountered:") + CharacterText(c);
    return false;
}

PromptSequence BuildPromptList(const QString &text)
{
    PromptSequence result;
    result.UpperText = ToUpper(text);

    QString working = result.UpperText;
    // Only the pair becomes a space; a lone carriage return or line feed has no table row and ends
    // up as a notice.
    working.replace(QLatin1StringView("\r\n"), QLatin1StringView(" "));
    const std::vector<char32_t> characters = CodePoints(working);
    // The limit counts code points after the replacement: 32766 pass, 32767 are refused with only
    // UpperText filled.
    if (static_cast<qsizetype>(characters.size()) > kLongestPromptText) {
        result.TooLong = true;
        return result;
    }

    ShiftState state = ShiftUnknown;
    // Comes first even for an empty text, whose list is this one entry.
    result.Prompts.append(FromView(prompts::kSilencePrompt));
    for (char32_t c : characters) {
        QString notice;
        if (AppendCharacterPrompts(c, state, result.Prompts, notice))
            AppendCodePoint(result.NewText, c);
        else
            result.Notices.append(notice);
    }

    // The closing shift looks at the last character alone, not at the state.
    if (!characters.empty() && !InClass(characters.back(), PromptClass::Letters))
        result.Prompts.append(FromView(prompts::kClosingShiftPrompt));
    return result;
}
