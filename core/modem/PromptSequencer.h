// The prompt sequencer: turns typed text into the ordered list of prompt files whose concatenation
// is the TTY/TDD transmission of that text. Pure: no files, no windows.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Which case the receiver is in.
enum ShiftState : qint16 {
    ShiftLetters = 0,
    ShiftFigures = 1,
    ShiftUnknown = 2, // the next letter or figure is preceded by its shift prompt
};

// Positions are counted in 16 bits: a text longer than this, after line-break replacement, is refused.
inline constexpr qsizetype kLongestPromptText = 32766;

struct PromptSequence {
    QString UpperText;   // the typed text in upper case, line breaks still in it
    QStringList Prompts; // prompt file names, first to last
    QStringList Notices; // one diagnostic line per skipped character, in text order
    QString NewText;     // the characters voiced, after upper-casing and line-break replacement
    // The text was refused, being longer than kLongestPromptText characters: Prompts, Notices and
    // NewText are empty and nothing is to be sent.
    bool TooLong = false;
};

// `text` is what the user typed; a character is a Unicode code point, so a character outside the
// Basic Multilingual Plane counts once and is never split.
PromptSequence BuildPromptList(const QString &text);

// Appends to `out` the prompts that send the character `c` to a receiver left in case `state`: its shift
// prompt where the case changes, then its own; `state` follows. A character that cannot be sent
// appends nothing and gives false, with the diagnostic line that says so in `notice`. The file
// conversion runs every character of a text through it; live talk runs each one as it is typed.
bool AppendCharacterPrompts(char32_t c, ShiftState &state, QStringList &out, QString &notice);

// The text as code points; a surrogate without its partner stands for itself.
std::vector<char32_t> CodePoints(const QString &text);
