// Prompt sets to test against: the ones the build wrote into the program folder (one per output
// format), and sets made by the synthesiser at other rates into the test's temporary folder.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>

struct PromptFile {
    QString name;
    bool silent = false;
    std::uint8_t code = 0; // Baudot code, when not silent
};

// Every file the table asks for, table rows first, then the control prompts.
QList<PromptFile> ExpectedPromptFiles();

// One prompt set: its encoding as the synthesiser and the converter name it, and its rate.
struct PromptSetCase {
    const char *encoding; // "pcm16", "ulaw" or "alaw"
    int rate;
    bool built; // written by the build for an output format, else synthesised by the test
};

// The build's set of every output format, and a rate that only the synthesiser makes.
inline constexpr PromptSetCase kPromptSetCases[] = {
    {"pcm16", 8000, true},  {"ulaw", 8000, true},   {"alaw", 8000, true},
    {"pcm16", 16000, true}, {"pcm16", 48000, true}, {"pcm16", 44100, false},
};

inline std::ostream &operator<<(std::ostream &out, const PromptSetCase &set)
{
    return out << set.encoding << '-' << set.rate;
}

// The folder that holds the set: the build's folder for its format, or a set synthesised on
// first use; empty when that failed.
QString PromptSetFolder(const PromptSetCase &set);

// The folder of a 16-bit PCM set of `rate`: the build's own at 8000 Hz, else synthesised.
QString PromptSetFolder(int rate);

// libsndfile's format of a WAV file in `encoding`.
int SoundFileFormat(const char *encoding);

// A fresh empty folder under the test's temporary folder.
QString FreshFolder(const QString &name);
