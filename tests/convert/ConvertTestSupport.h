// What the conversion tests share: a program folder of their own, the decoder, and the texts that
// a TTY must read back.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A program folder made of links to the built one, so a test can take a file away or have
// relative output names land in it without touching the build.
class ProgramFolderCopy {
public:
    ProgramFolderCopy();
    QString path() const { return m_folder.path(); }
    QString file(const QString &name) const { return path() + QLatin1Char('/') + name; }
    bool remove(const QString &name) const;
    // Puts a copy of the built file in place of its link: a program then takes this folder as its own.
    bool copyInstead(const QString &name) const;
    // Puts a copy of the recording `source` of this folder under the name `name`.
    bool replaceWith(const QString &name, const QString &source) const;

private:
    QTemporaryDir m_folder;
};

QString BuiltProgramFolder();

// What minimodem hears in a WAV file of US TTY tones.
QString DecodeTty(const QString &wavFile);

// How minimodem shows a voiced text: the blank marker as "_" in letters case and "^" in figures case.
QString AsDecoded(const QString &newText);

QByteArray ReadFile(const QString &name);

// The line that follows the completion line for `wavFile`, as sox's soxi and the file's size say it
// should read in US English: "8000 Hz mu-law, 1.2 s, 9,876 bytes".
QString SummaryOf(const QString &wavFile);

struct SampleText {
    const char *name;
    QString typed;   // as typed, lines ending in a line feed
    QString newText; // the voiced characters
};

// Shifts, blanks after figures, line breaks, the blank marker, characters that cannot be sent.
QList<SampleText> SampleTexts();
