// The prompt table: which character is sent by which prompt file, in which shift, with which
// Baudot code. Plain C++ with no Qt, so the recording synthesiser compiles the very same table the
// sequencer reads, and the set of recordings can never disagree with the names the sequencer asks for.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace prompts {

enum class PromptClass : std::uint8_t {
    Letters, // sent in letters case (the capital letters and the space)
    Blank,   // the blank marker: sent in either case, leaves the receiver's case undetermined
    Figures, // sent in figures case (digits and punctuation)
};

struct PromptRow {
    char32_t key; // the character in lower case
    PromptClass cls;
    std::string_view file; // exact name, letter case included
    std::uint8_t code;     // US TTY 5-bit code, lowest bit sent first
};

// "&", ";" and "/" belong to the figures case of every US TTY, so they are sent rather than skipped.
inline constexpr std::array<PromptRow, 53> kPromptTable{{
    {U'a', PromptClass::Letters, "a.wav", 0x03},
    {U'b', PromptClass::Letters, "b.wav", 0x19},
    {U'c', PromptClass::Letters, "c.wav", 0x0E},
    {U'd', PromptClass::Letters, "d.wav", 0x09},
    {U'e', PromptClass::Letters, "e.wav", 0x01},
    {U'f', PromptClass::Letters, "f.wav", 0x0D},
    {U'g', PromptClass::Letters, "g.wav", 0x1A},
    {U'h', PromptClass::Letters, "h.wav", 0x14},
    {U'i', PromptClass::Letters, "i.wav", 0x06},
    {U'j', PromptClass::Letters, "j.wav", 0x0B},
    {U'k', PromptClass::Letters, "k.wav", 0x0F},
    {U'l', PromptClass::Letters, "l.wav", 0x12},
    {U'm', PromptClass::Letters, "m.wav", 0x1C},
    {U'n', PromptClass::Letters, "n.wav", 0x0C},
    {U'o', PromptClass::Letters, "o.wav", 0x18},
    {U'p', PromptClass::Letters, "p.wav", 0x16},
    {U'q', PromptClass::Letters, "q.wav", 0x17},
    {U'r', PromptClass::Letters, "r.wav", 0x0A},
    {U's', PromptClass::Letters, "s.wav", 0x05},
    {U't', PromptClass::Letters, "t.wav", 0x10},
    {U'u', PromptClass::Letters, "u.wav", 0x07},
    {U'v', PromptClass::Letters, "v.wav", 0x1E},
    {U'w', PromptClass::Letters, "w.wav", 0x13},
    {U'x', PromptClass::Letters, "x.wav", 0x1D},
    {U'y', PromptClass::Letters, "y.wav", 0x15},
    {U'z', PromptClass::Letters, "z.wav", 0x11},
    {U' ', PromptClass::Letters, "space.wav", 0x04},
    {U'~', PromptClass::Blank, "BlankChar.wav", 0x00},
    {U'0', PromptClass::Figures, "0.wav", 0x16},
    {U'1', PromptClass::Figures, "1.wav", 0x17},
    {U'2', PromptClass::Figures, "2.wav", 0x13},
    {U'3', PromptClass::Figures, "3.wav", 0x01},
    {U'4', PromptClass::Figures, "4.wav", 0x0A},
    {U'5', PromptClass::Figures, "5.wav", 0x10},
    {U'6', PromptClass::Figures, "6.wav", 0x15},
    {U'7', PromptClass::Figures, "7.wav", 0x07},
    {U'8', PromptClass::Figures, "8.wav", 0x06},
    {U'9', PromptClass::Figures, "9.wav", 0x18},
    {U',', PromptClass::Figures, "comma.wav", 0x0C},
    {U'?', PromptClass::Figures, "question.wav", 0x19},
    {U':', PromptClass::Figures, "colon.wav", 0x0E},
    {U'.', PromptClass::Figures, "period.wav", 0x1C},
    {U'\'', PromptClass::Figures, "singlequote.wav", 0x0B},
    {U'"', PromptClass::Figures, "quote.wav", 0x11},
    {U'#', PromptClass::Figures, "pound.wav", 0x14},
    {U'$', PromptClass::Figures, "dollar.wav", 0x09},
    {U'-', PromptClass::Figures, "dash.wav", 0x03},
    {U'(', PromptClass::Figures, "leftparen.wav", 0x0F},
    {U')', PromptClass::Figures, "rightparen.wav", 0x12},
    {U'!', PromptClass::Figures, "exclamation.wav", 0x0D},
    {U'&', PromptClass::Figures, "and.wav", 0x1A},
    {U';', PromptClass::Figures, "semicolon.wav", 0x1E},
    {U'/', PromptClass::Figures, "slash.wav", 0x1D},
}};

// Prompts the table does not hold: the sequencer places them, the synthesiser records them.
inline constexpr std::string_view kSilencePrompt = "smallsilence.wav"; // first entry of every list
inline constexpr std::string_view kLettersShiftPrompt = "LTRS.wav";    // before letters after figures
inline constexpr std::string_view kFiguresShiftPrompt = "FIGS.WAV";    // before figures after letters
inline constexpr std::string_view kClosingShiftPrompt = "LTRS.WAV";    // last entry after a non-letter

inline constexpr std::uint8_t kLettersShiftCode = 0x1F;
inline constexpr std::uint8_t kFiguresShiftCode = 0x1B;

struct ControlRecording {
    std::string_view file;
    bool silent;       // true: silence only
    std::uint8_t code; // Baudot code when not silent
};

// The two letters-shift names differ only in letter case; both exist so that a file system that
// tells case apart finds either.
inline constexpr std::array<ControlRecording, 4> kControlRecordings{{
    {kSilencePrompt, true, 0},
    {kLettersShiftPrompt, false, kLettersShiftCode},
    {kFiguresShiftPrompt, false, kFiguresShiftCode},
    {kClosingShiftPrompt, false, kLettersShiftCode},
}};

} // namespace prompts
