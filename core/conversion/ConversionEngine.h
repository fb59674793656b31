// The conversion: text in, the prompt files joined by knotwell into one WAV file out, and the
// diagnostic lines that say what was sent and what was skipped. Shared by the main window and the
// command-line converter; neither the clipboard nor any window is touched here.
#pragma once

#include "conversion/JoinerCommand.h"
#include "conversion/OutputFormat.h"
#include "modem/PromptSequencer.h"
#include "conversion/ReadBackCheck.h"

#include <QString>
#include <functional>
#include <utility>
#include <variant>

// The labels of the diagnostic lines, in the language loaded when the conversion runs.
struct ConversionTexts {
    QString originalString; // "Original String="
    QString newText;        // "New Text="
    QString complete;       // "Converstion from text to TTY WAV file complete"
    ReadBackTexts readBack; // the line of the check that follows it
    QString replaced;       // that line when another program replaced the file before it was read back
};

// The labels, from the message table of the language loaded now.
ConversionTexts LoadConversionTexts();

// Where the diagnostic lines go, one at a time and in order.
using ConversionPane = std::function<void(const QString &line)>;

// Text boxes and files on this system end their lines in a line feed; typed text ends them in a
// carriage return and line feed pair, which the conversion sends as one blank.
QString WithTypedLineBreaks(const QString &text);

// Why a text cannot be converted.
enum class TextRefusal {
    Empty,   // nothing typed: nothing is converted
    TooLong, // more than LongestConvertibleText() characters after line-break replacement
};

// The prompt sequence of a text that the conversion accepted. Only ConversionEngine::Prepare makes
// one, and only for a text it accepts, so a refused text has nothing to hand to Convert.
class PreparedText {
public:
    const PromptSequence &Sequence() const { return m_sequence; }

private:
    friend class ConversionEngine;
    explicit PreparedText(PromptSequence sequence)
        : m_sequence(std::move(sequence))
    {
    }
    PromptSequence m_sequence;
};

class ConversionEngine {
public:
    // Turns `text` into its prompt sequence, or says why it cannot be converted; nothing is
    // changed or started here.
    static std::variant<PreparedText, TextRefusal> Prepare(const QString &text);
    static qsizetype LongestConvertibleText();

    // What the user is told when a text is refused, in the current language: message 41 for an
    // empty text, message 42 with the limit filled in for a too long one.
    static QString RefusalMessage(TextRefusal refusal);

    // Checked before anything starts: why the output file `fileName` (a relative name is taken
    // against `programFolder`) must not be written, in the loaded language, or an empty string
    // when it may be. The program's own files are never replaced.
    static QString OutputRefusal(const QString &fileName, const QString &programFolder);

    // Runs the conversion of the prepared `text` into `outputFileName` (relative names are taken
    // against `programFolder`, where knotwell runs; our own current folder stays as it is). True only when knotwell
    // ended with success: the file is then complete and may be handed on. The finished file is
    // then read back as a TTY hears it, and a line after the completion line tells the result.
    bool Convert(const PreparedText &text, const QString &outputFileName, const QString &programFolder,
                 const ConversionTexts &texts, const ConversionPane &pane);

    // The format the next conversions write: the prompts are taken from that format's set.
    void SetOutputFormat(const OutputFormat &format) { m_format = format; }
    const OutputFormat &Format() const { return m_format; }

    // Whether the file of the last successful conversion reads back as its New Text. The file
    // judged is the one knotwell wrote, opened once for its facts and the read-back.
    bool ReadsBack() const { return m_readsBack; }
    // Whether, after the last successful conversion, the name stood for another file before the one
    // knotwell wrote could be read back (another program wrote it meanwhile): nothing was judged.
    bool ReplacedBeforeReadBack() const { return m_replaced; }

    // The joiner command of the last conversion, as recorded and as started.
    const JoinerCommand &Command() const { return m_command; }

    // Adds one argument to the joiner command under construction.
    void AddJoinerArgument(const QString &argument) { m_command.AddJoinerArgument(argument); }

    // The fixed tail of the error lines this conversion writes.
    static QString ErrorTail();

private:
    JoinerCommand m_command;
    OutputFormat m_format;
    bool m_readsBack = false;
    bool m_replaced = false;
};
