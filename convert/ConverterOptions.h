// quillsong-convert's command line: what the arguments ask for, and the help that describes them.
#pragma once

#include "convert/LiveSound.h"
#include "conversion/TtyRecordingReader.h"

#include <QString>
#include <QStringList>

#include <variant>

struct ConverterOptions {
    QString outputFileName = QStringLiteral("TTYOutput.wav");
    QStringList words; // the text, or with --decode the recordings
    QString encoding;  // null when not given
    QString rate;
    bool help = false;
    bool version = false;
    bool decode = false;
    bool timestamps = false;
    TtyBitRate bitRate = TtyBitRate::Either; // --decode: found per call unless --baud says
    LiveSoundOptions sound;
};

// Why the arguments were not taken: one line for standard error, without its line break.
struct ArgumentRefusal {
    QString message;
};

// `arguments` as main gets them, the program's name first.
std::variant<ConverterOptions, ArgumentRefusal> ParseConverterArguments(const QStringList &arguments);

// What --help prints: the usage forms, every option and argument, what the exit status means.
QString ConverterHelpText();

// What --version prints: the program's name and version, on one line.
QString ConverterVersionText();
