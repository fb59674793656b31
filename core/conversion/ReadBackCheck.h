// The check after every conversion: the finished recording is read the way a TTY hears it, and
// one line says whether it reads as the text that was sent.
#pragma once

#include "conversion/TtyRecordingReader.h"

#include <QString>

// The texts of the check's line, in the language loaded when the conversion runs.
struct ReadBackTexts {
    QString matches;    // "Read back: the recording reads as the New Text."
    QString differs;    // "Read back: the recording reads instead: ", the text heard follows
    QString unreadable; // "The recording could not be read: ", the reason follows
    QString noCarrier;  // "No TTY carrier was heard in the recording."
    QString garbled;    // "garbled characters left out: ", a count follows
};

// True only when every character was heard cleanly and the text is `newText` exactly. The blank
// code reads as "~" and shifts print nothing, as in the New Text; a recording of ours never holds
// a line break (typed line breaks are sent as blanks) nor a character the sequencer skipped.
bool ReadsBackAs(const TtyReading &reading, const QString &newText);

// The one line that reports `reading` of `fileName` against `newText`.
QString ReadBackLine(const TtyReading &reading, const QString &newText, const QString &fileName,
                     const ReadBackTexts &texts);

// Text heard, on one line: line breaks and the bell written out as <CR>, <LF> and <BEL>.
QString OnOneLine(const QString &text);
