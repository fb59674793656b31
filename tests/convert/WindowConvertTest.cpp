// The conversion from the button press: the pane, the joiner command, the WAV file that a TTY
// decoder reads back, and the clipboard; with real knotwell processes.
#include "WindowConversionTest.h"

#include "conversion/ConversionEngine.h"
#include "gui/MainWindow.h"
#include "gui/platform/FileDialog.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/ProcessEnd.h"
#include "gui/Program.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QAction>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Matched letter for letter against the pane, so this has to be the program's text exactly as it
// appears there.
const QString kComplete = QStringLiteral("Converstion from text to TTY WAV file complete");
const QString kReadsBack = QStringLiteral("Read back: the recording reads as the New Text.");
// Opens with the parenthesis that closes the error's description, as in "(error):2 (cannot start
// ...) in procedure ...", so a test puts it straight after the message.
const QString kTail = QStringLiteral(") in procedure cmdConstructWavFromString_Click of Form frmMain");

// One pane line for a skipped character, four leading blanks included. The line end is left to
// `paneOf`.
QString notice(const QString &character)
{
    return QStringLiteral("    '") + character
        + QStringLiteral("'character not supported by Boudot protocol!  Skipped.");
}

// Puts a line end after each entry, the last one too. A closing QString() in the list therefore
// stands for the blank line that ends a conversion's output: {"a", ""} gives "a\n\n", which splits
// at '\n' into "a" and two empty strings.
QString paneOf(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// The "audio/wav" bytes on the clipboard. They are empty both when the clipboard offers nothing
// and when it holds something else, such as the text `openTheWindow` puts there, so comparing them
// with a written file shows that the conversion replaced the old content.
QByteArray clipboardWave()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr ? data->data(QStringLiteral("audio/wav")) : QByteArray();
}

} // namespace

// Qt Test calls the private slots: `initTestCase` once, then `init`, a test and `cleanup` for each
// test, or for each row where a slot of the same name ending in "_data" supplies rows. Most tests
// go through `convert`, which returns after the conversion has ended, and then compare the pane,
// the joiner command, the file and the clipboard. Q_OBJECT in a .cpp file is why the .moc file is
// included at the end.
class WindowConvertTest : public WindowConversionTest {
    Q_OBJECT

private slots:
    // Once is enough: the handlers stay installed for the whole run, and the test object they
    // record into outlives each window.
    void initTestCase() { answerTheSeams(); }

    // Runs before each data row as well, so a test may remove or replace files in its program
    // folder without the next one noticing.
    void init() { openTheWindow(); }

    // Runs after a failed test too. The window goes before the folder it works over, so it is
    // never left with a folder that has been deleted.
    void cleanup()
    {
        m_form.reset();
        m_folder.reset();
    }

    void aConversionFromTheButton()
    {
        // The two folders must differ at the start, or the last check of this test would hold even
        // if the window had moved into the program folder. canonicalPath resolves links, so real
        // paths are compared.
        const QString before = QDir::currentPath();
        QVERIFY(before != QDir(m_folder->path()).canonicalPath());
        const QString wav = output(QStringLiteral("greeting.wav"));
        // Covers the main cases in one short text: lower case is raised, the figure needs a shift,
        // and "*" cannot be sent, so it gets a notice and is missing from the New Text.
        convert(QStringLiteral("Hi 5*"), wav);
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=HI 5*"), notice(QStringLiteral("*")),
                         QStringLiteral("New Text=HI 5"), kComplete, SummaryOf(wav), kReadsBack, QString()}));
        // FIGS.WAV comes before the 5 and LTRS.WAV after it; "hi", which has no figure, gets no
        // closing LTRS.WAV. Names are compared with their case, and the blank after the closing
        // quote is part of the text.
        QCOMPARE(m_form->JoinerCommandOfLastConversion().CommandLine(),
                 QStringLiteral("knotwell smallsilence.wav LTRS.wav h.wav i.wav space.wav FIGS.WAV 5.wav LTRS.WAV \"")
                     + wav + QStringLiteral("\" "));
        QCOMPARE(DecodeTty(wav), QStringLiteral("HI 5"));
        const QByteArray bytes = ReadFile(wav);
        QVERIFY(bytes.startsWith("RIFF"));
        QCOMPARE(clipboardWave(), bytes);
        // The same bytes are offered under a second type name, and the text that was on the
        // clipboard before is gone.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("audio/x-wav")), bytes);
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasText());
        QCOMPARE(m_boxes.size(), 0);
        // knotwell found the prompts by their bare names in the program folder, where it ran; the
        // window's own current folder is where it was.
        QCOMPARE(QDir::currentPath(), before);
    }

    // The window answers while knotwell runs (held here at a gate that only the test opens): its
    // events are handled and the first line is in the pane, "&Create WAV File" and File, Open are
    // disabled and a second press starts nothing. The file named at the press is the one written
    // and handed to the clipboard, whatever the name box says by the end.
    void theWindowAnswersDuringAConversion()
    {
        // A named pipe: opening it for reading blocks until something opens it for writing, which
        // holds the script below without any timing guesses.
        const QString gate = m_folder->file(QStringLiteral("gate"));
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        const QString knotwell = m_folder->file(QStringLiteral("knotwell"));
        // Taken before the entry is removed, since canonicalFilePath gives an empty string for a
        // file that does not exist. The test relies on the entry being a link to a program
        // elsewhere; otherwise the script would start itself.
        const QString real = QFileInfo(knotwell).canonicalFilePath();
        // Removed rather than overwritten: opening a link for writing would change the program it
        // points to.
        QVERIFY(m_folder->remove(QStringLiteral("knotwell")));
        QFile script(knotwell);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // `read` waits at the pipe, then `exec` puts the real program in the shell's place, so the
        // window sees its output and exit code directly. The quoted "$@" hands on each argument
        // whole, and the single quotes keep blanks in the paths from splitting them.
        script.write("#!/bin/sh\nread -r go < '" + QFile::encodeName(gate) + "'\nexec '" + QFile::encodeName(real)
                     + "' \"$@\"\n");
        script.close();
        // Without the owner's execute permission the script could not be started.
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString wav = output(QStringLiteral("held.wav"));
        const QString later = output(QStringLiteral("chosen-meanwhile.wav"));
        m_form->txtInputText->setPlainText(QStringLiteral("held"));
        m_form->txtOutputFileName->setText(wav);

        // Pressed here directly because `convert` waits for the end, which cannot come while the
        // gate is shut.
        QTest::mouseClick(m_form->cmdConstructWavFromString, Qt::LeftButton);
        QVERIFY(m_form->Converting());
        QVERIFY(!m_form->cmdConstructWavFromString->isEnabled());
        QVERIFY(!m_form->mnuOpenRecording->isEnabled());
        // A timer started now goes off: the event loop runs while knotwell is held.
        QTimer tick;
        tick.setSingleShot(true);
        QSignalSpy ticked(&tick, &QTimer::timeout);
        tick.start(0);
        QVERIFY(ticked.wait(10000));
        // Nothing after the first line may appear yet; the New Text line is expected once knotwell
        // is let go.
        QTRY_COMPARE(pane(), QStringLiteral("Original String=HELD\n"));
        // Called as a method because a disabled button ignores a mouse click. This way the
        // window's own refusal of a second start is tested, not just the button's state.
        m_form->cmdConstructWavFromString_Click();
        // Changed while knotwell is held, so a name read again at the end would show up as a wrong
        // summary, a wrong clipboard or a file at `later`.
        m_form->txtOutputFileName->setText(later);
        QVERIFY(m_form->Converting());
        QCOMPARE(pane(), QStringLiteral("Original String=HELD\n"));

        // Opening for writing waits in turn until the script has the pipe open for reading. The
        // line end in "go\n" is what completes the script's `read`.
        QFile door(gate);
        QVERIFY(door.open(QIODevice::WriteOnly));
        door.write("go\n");
        door.close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Converting(), 120000);
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=HELD"), QStringLiteral("New Text=HELD"), kComplete,
                         SummaryOf(wav), kReadsBack, QString()}));
        // Read from the name given at the press; `later` must not even have been created.
        QCOMPARE(DecodeTty(wav), QStringLiteral("HELD"));
        QCOMPARE(clipboardWave(), ReadFile(wav));
        QVERIFY(!QFile::exists(later));
        QVERIFY(m_form->cmdConstructWavFromString->isEnabled());
        QVERIFY(m_form->mnuOpenRecording->isEnabled());
        QCOMPARE(m_boxes.size(), 0);
    }

    void theCommandLineForHi()
    {
        // Colon and backslash are ordinary characters in a file name here, so this is one file in
        // the temporary folder and the name must come through unchanged.
        const QString wav = output(QStringLiteral("c:\\TTYOutput.wav"));
        convert(QStringLiteral("hi"), wav);
        QCOMPARE(m_form->JoinerCommandOfLastConversion().CommandLine(),
                 QStringLiteral("knotwell smallsilence.wav LTRS.wav h.wav i.wav \"") + wav + QStringLiteral("\" "));
        // The argument list leaves out the program's name and carries the output path bare; the
        // quotes belong to the command line's text alone.
        QCOMPARE(m_form->JoinerCommandOfLastConversion().Arguments(),
                 (QStringList{QStringLiteral("smallsilence.wav"), QStringLiteral("LTRS.wav"), QStringLiteral("h.wav"),
                              QStringLiteral("i.wav"), wav}));
        QCOMPARE(DecodeTty(wav), QStringLiteral("HI"));
    }

    void emptyInputOnlyAsksForText()
    {
        // A conversion that starts replaces what the pane held, so this line still standing
        // afterwards shows that none was started.
        m_form->DiagOutput(QStringLiteral("earlier line"));
        const QString wav = output(QStringLiteral("never.wav"));
        // No conversion begins, so the wait inside `convert` is over at once.
        convert(QString(), wav);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("You must first enter some text to convert into TTY/TDD WAV format."));
        QCOMPARE(m_boxes[0].buttons, platform::MbOkOnly);
        QCOMPARE(pane(), QStringLiteral("earlier line\n"));
        QVERIFY(!QFile::exists(wav));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
    }

    void aTooLongTextIsRefusedBeforeAnythingStarts()
    {
        m_form->DiagOutput(QStringLiteral("earlier line"));
        const QString wav = output(QStringLiteral("long.wav"));
        // One character over the limit. The box has to name the limit itself, so the number is
        // taken from the engine and not written out here.
        convert(QString(ConversionEngine::LongestConvertibleText() + 1, QLatin1Char('A')), wav);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.contains(QString::number(ConversionEngine::LongestConvertibleText())));
        QVERIFY(m_boxes[0].text.contains(QStringLiteral("too long")));
        QCOMPARE(pane(), QStringLiteral("earlier line\n"));
        QVERIFY(!QFile::exists(wav));
    }

    // Nothing is written into the program folder: its own files and new names there alike are
    // refused, with a message, before anything starts, the first time as every time; from the
    // button and from "&Browse...".
    void theProgramFolderIsRefused_data()
    {
        // An empty `how` leaves the name relative, to be understood from the program folder and
        // not from the test's current folder.
        QTest::addColumn<QString>("name"); // in the program folder, or as `how` reaches it from elsewhere
        QTest::addColumn<QString>("how");
        QTest::newRow("a prompt by a relative name") << QStringLiteral("h.wav") << QString();
        QTest::newRow("a prompt in other case") << QStringLiteral("H.WAV") << QString();
        QTest::newRow("a language module") << QStringLiteral("Quillsong_DEU.dll") << QString();
        QTest::newRow("a link elsewhere to a prompt") << QStringLiteral("h.wav") << QStringLiteral("link");
        QTest::newRow("a new name by a relative name") << QStringLiteral("new.wav") << QString();
        QTest::newRow("a new name by its full path") << QStringLiteral("new.wav") << QStringLiteral("full");
        QTest::newRow("a new name in a folder below") << QStringLiteral("formats/new.wav") << QStringLiteral("full");
        // The folder does not exist yet, so the refusal cannot depend on finding the output's
        // parent folder on disk.
        QTest::newRow("a new folder below") << QStringLiteral("not yet/new.wav") << QStringLiteral("full");
        QTest::newRow("a new name through a linked folder")
            << QStringLiteral("new.wav") << QStringLiteral("folderlink");
        // The path is formats/../new.wav below another folder, where "formats" links into the
        // program folder. Shortening it as text gives new.wav in that other folder, but the system
        // follows the link first and ends up in the program folder.
        QTest::newRow("back out of a folder linked below") << QStringLiteral("new.wav") << QStringLiteral("dotdot");
    }

    void theProgramFolderIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        // Some rows need this folder as a parent or as a link's target; mkpath also succeeds if it
        // is already there.
        QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("formats")));
        const QString inProgram = m_folder->file(name);
        QTemporaryDir elsewhere;
        QString chosen = name;
        if (how == QLatin1String("full")) {
            chosen = inProgram;
        } else if (how == QLatin1String("link")) {
            chosen = elsewhere.filePath(QStringLiteral("link.wav"));
            // The link lies outside the program folder and has a harmless name; its target is what
            // must lead to the refusal.
            QVERIFY(QFile::link(inProgram, chosen));
        } else if (how == QLatin1String("folderlink")) {
            QVERIFY(QFile::link(m_folder->path(), elsewhere.filePath(QStringLiteral("program"))));
            chosen = elsewhere.filePath(QStringLiteral("program/") + name);
        } else if (how == QLatin1String("dotdot")) {
            QVERIFY(
                QFile::link(m_folder->file(QStringLiteral("formats")), elsewhere.filePath(QStringLiteral("formats"))));
            chosen = elsewhere.filePath(QStringLiteral("formats/../") + name);
        }
        // Read before the first attempt, for two uses: empty means there is no such file yet,
        // which decides the message expected, and the content is compared again after each
        // attempt.
        const QByteArray before = ReadFile(inProgram);
        // The program's own file is named as such; a new name only as a place in its folder.
        const QString refusal = before.isEmpty()
            ? QStringLiteral("The program folder cannot take the WAV output:\n")
            : QStringLiteral("This file belongs to the program and cannot take the WAV output:\n");

        m_form->DiagOutput(QStringLiteral("earlier line"));
        // A second press with the same name must be refused again, with exactly one more box each
        // time.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            convert(QStringLiteral("ok"), chosen);
            QCOMPARE(m_boxes.size(), attempt);
            QVERIFY2(m_boxes.last().text.startsWith(refusal), qPrintable(m_boxes.last().text));
            QVERIFY(m_boxes.last().text.endsWith(QStringLiteral("\nPlease choose another output file.")));
            QCOMPARE(pane(), QStringLiteral("earlier line\n"));
            QCOMPARE(ReadFile(inProgram), before);
            // A file that was there is still there, and a new name has not been created, not even
            // as an empty file.
            QCOMPARE(QFileInfo::exists(inProgram), !before.isEmpty());
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
        }

        // A different name goes into the box first, so that it can be seen to survive the refused
        // choice.
        const QString previous = output(QStringLiteral("chosen-before.wav"));
        m_form->txtOutputFileName->setText(previous);
        {
            // Answers the save dialog with the refused path. The handler holds for this block
            // only, and `chosen`, which it captures by reference, lives longer than that.
            platform::ScopedSeamHandler choose(platform::SetSaveFileHandler, [&](const platform::SaveFileRequest &) {
                return std::optional<QString>(chosen);
            });
            QTest::mouseClick(m_form->cmdBrowse, Qt::LeftButton);
        }
        // Two boxes from the presses above and one from "&Browse...".
        QCOMPARE(m_boxes.size(), 3);
        QVERIFY2(m_boxes.last().text.startsWith(refusal), qPrintable(m_boxes.last().text));
        QCOMPARE(m_form->txtOutputFileName->text(), previous);
    }

    // A disk that fills up during the conversion (a small tmpfs of its own; root only): the pane
    // says why in the system's words, and the previous output file is whole.
    void aFullDiskSaysWhyInThePane()
    {
        QTemporaryDir folder;
        const QByteArray mountPoint = QFile::encodeName(folder.path());
        // The user check comes first, so without root no mount is tried; a mount that fails also
        // skips the test.
        if (::geteuid() != 0 || ::mount("quillsong-test", mountPoint.constData(), "tmpfs", 0, "size=160k") != 0)
            QSKIP("cannot mount a small tmpfs here (needs root)");
        const QString wav = folder.filePath(QStringLiteral("previous.wav"));
        // Short enough to fit. It leaves the whole file that the failing conversion must not
        // damage.
        convert(QStringLiteral("hi"), wav);
        QVERIFY(pane().contains(kComplete));
        const QByteArray before = ReadFile(wav);
        // 55 characters twice, 110 in all. The default 8000 Hz 16-bit PCM takes 16,000 bytes a
        // second per channel, so 160k has room for about ten seconds at most, less what
        // previous.wav already takes.
        convert(QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 ").repeated(2), wav);
        // File and folder are read while the tmpfs is still mounted, since unmounting uncovers the
        // empty folder beneath. The unmount then comes before the checks below, because a failing
        // check leaves the function at once and would skip it.
        const QByteArray after = ReadFile(wav);
        const QStringList entries = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        ::umount2(mountPoint.constData(), MNT_DETACH);
        QVERIFY2(pane().contains(QStringLiteral("No space left on device")), qPrintable(pane()));
        QVERIFY(!pane().contains(kComplete));
        QCOMPARE(after, before);
        // Hidden files are listed too, so a partly written file left behind under another name
        // would be noticed.
        QCOMPARE(entries, QStringList{QStringLiteral("previous.wav")});
    }

    // Each format chosen in the file frame, as a user chooses it with the keyboard, is what the
    // conversion writes: from that format's prompt set, read back, and summed up in the pane.
    void theChosenFormatIsWritten_data()
    {
        // Counts from the first entry, so the rows also fix the order of the list: two presses
        // must reach A-law.
        QTest::addColumn<int>("steps"); // presses of the down arrow from the default
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("description");
        QTest::newRow("8000 Hz PCM") << 0 << QString() << QStringLiteral("8000 Hz 16-bit PCM");
        QTest::newRow("mu-law") << 1 << QStringLiteral("prompts-ulaw-8000/") << QStringLiteral("8000 Hz mu-law");
        QTest::newRow("A-law") << 2 << QStringLiteral("prompts-alaw-8000/") << QStringLiteral("8000 Hz A-law");
        QTest::newRow("16000 Hz") << 3 << QStringLiteral("prompts-pcm16-16000/")
                                  << QStringLiteral("16000 Hz 16-bit PCM");
        QTest::newRow("48000 Hz") << 4 << QStringLiteral("prompts-pcm16-48000/")
                                  << QStringLiteral("48000 Hz 16-bit PCM");
    }

    void theChosenFormatIsWritten()
    {
        QFETCH(int, steps);
        QFETCH(QString, folder);
        QFETCH(QString, description);
        QComboBox *choice = m_form->cboOutputFormat;
        QCOMPARE(choice->parentWidget(), m_form->frameFileName);
        QCOMPARE(choice->count(), 5);
        // The window is new for each row, so the choice starts at the default whatever the row
        // before selected.
        QCOMPARE(choice->currentText(), QStringLiteral("8000 Hz 16-bit PCM"));
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(choice, Qt::Key_Down);
        QCOMPARE(choice->currentText(), description);

        const QString wav = output(QStringLiteral("format.wav"));
        convert(QStringLiteral("Hi 5"), wav);
        const QString summary = SummaryOf(wav);
        // The summary comes from the written file, so its beginning shows the format really used
        // and not merely the one selected.
        QVERIFY2(summary.startsWith(description + QStringLiteral(", ")), qPrintable(summary));
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=HI 5"), QStringLiteral("New Text=HI 5"), kComplete, summary,
                         kReadsBack, QString()}));
        QStringList prompts{QStringLiteral("smallsilence.wav"),
                            QStringLiteral("LTRS.wav"),
                            QStringLiteral("h.wav"),
                            QStringLiteral("i.wav"),
                            QStringLiteral("space.wav"),
                            QStringLiteral("FIGS.WAV"),
                            QStringLiteral("5.wav"),
                            QStringLiteral("LTRS.WAV")};
        // The format's folder goes before each prompt, shifts and silence included: for mu-law the
        // first is prompts-ulaw-8000/smallsilence.wav. For the default the folder is empty and the
        // names stay bare.
        for (QString &prompt : prompts)
            prompt.prepend(folder);
        QCOMPARE(m_form->JoinerCommandOfLastConversion().CommandLine(),
                 QStringLiteral("knotwell ") + prompts.join(QLatin1Char(' ')) + QStringLiteral(" \"") + wav
                     + QStringLiteral("\" "));
        QCOMPARE(DecodeTty(wav), QStringLiteral("HI 5"));
        QCOMPARE(clipboardWave(), ReadFile(wav));
    }

    void theLongestTextIsConverted()
    {
        // Exactly at the limit, a line break counting as one character.
        QString text = QStringLiteral("A\n");
        // "A\n" makes two characters and the rest fills up to the limit. Were the line break
        // counted as two, the text would be one over and a box would appear.
        text += QString(ConversionEngine::LongestConvertibleText() - 2, QLatin1Char('B'));
        const QString wav = output(QStringLiteral("longest.wav"));
        convert(text, wav);
        QCOMPARE(m_boxes.size(), 0);
        // Just the end is compared, which spares the test from spelling out the two long text
        // lines.
        QVERIFY(pane().endsWith(paneOf({kComplete, SummaryOf(wav), kReadsBack, QString()})));
        QCOMPARE(clipboardWave(), ReadFile(wav));
    }

    void twoConversionsInARow()
    {
        const QString first = output(QStringLiteral("first.wav"));
        const QString second = output(QStringLiteral("second.wav"));
        // The "*" makes the first conversion write a notice, which must be gone from the pane
        // after the second. Both files are decoded at the end, so the second run is also shown to
        // leave the first file alone.
        convert(QStringLiteral("one*"), first);
        convert(QStringLiteral("two"), second);
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=TWO"), QStringLiteral("New Text=TWO"), kComplete,
                         SummaryOf(second), kReadsBack, QString()}));
        QCOMPARE(m_form->JoinerCommandOfLastConversion().CommandLine(),
                 QStringLiteral("knotwell smallsilence.wav LTRS.wav t.wav w.wav o.wav \"") + second
                     + QStringLiteral("\" "));
        QCOMPARE(DecodeTty(first), QStringLiteral("ONE"));
        QCOMPARE(DecodeTty(second), QStringLiteral("TWO"));
        QCOMPARE(clipboardWave(), ReadFile(second));
    }

    void aReadOnlyOutputGetsItsOwnerWriteBackOnly()
    {
        const QString wav = output(QStringLiteral("read-only.wav"));
        QFile old(wav);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        // Read permission for owner and group, write for nobody. The conversion has to replace the
        // content all the same.
        QCOMPARE(::chmod(QFile::encodeName(wav).constData(), 0440), 0);
        convert(QStringLiteral("new"), wav);
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(wav).constData(), &status), 0);
        // The owner's write bit is added and nothing else changes: 0440 with 0200 is 0640. The
        // mask drops the file type that st_mode also carries.
        QCOMPARE(status.st_mode & 07777, mode_t(0640));
        QVERIFY(pane().endsWith(paneOf({kComplete, SummaryOf(wav), kReadsBack, QString()})));
        QCOMPARE(DecodeTty(wav), QStringLiteral("NEW"));
    }

    void awkwardOutputNamesReachKnotwellAsOneArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and quotes") << QStringLiteral("my \"best\" 'greeting' file.wav");
        QTest::newRow("leading dash") << QStringLiteral("-o");
        // A shell would expand these, so the name survives only if no shell gets to interpret it.
        QTest::newRow("dollar and backticks") << QStringLiteral("$HOME `id` $(id).wav");
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße – 日本.wav");
        // Would come out changed if the name were ever used as a format string.
        QTest::newRow("percent") << QStringLiteral("100%s %d.wav");
    }

    void awkwardOutputNamesReachKnotwellAsOneArgument()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        const QString wav = folder.path() + QLatin1Char('/') + name;
        convert(QStringLiteral("ok"), wav);
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=OK"), QStringLiteral("New Text=OK"), kComplete, SummaryOf(wav),
                         kReadsBack, QString()}));
        // Exactly one file with exactly this name: a name split at its blanks or altered on the
        // way would give another list.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        QCOMPARE(DecodeTty(wav), QStringLiteral("OK"));
        // The path stands between the quotes as it is, even when it contains quotes itself. The
        // command line is thus a text to show; the separate arguments are what keep the name
        // whole.
        QVERIFY(m_form->JoinerCommandOfLastConversion().CommandLine().endsWith(QLatin1Char('"') + wav
                                                                               + QStringLiteral("\" ")));
    }

    // Both characters are skipped, yet a file with the silence and a shift is still made. It
    // decodes to nothing, which equals the empty New Text, so the read-back line reports a match.
    void onlyUnsupportedCharactersStillRunKnotwell()
    {
        const QString wav = output(QStringLiteral("nothing.wav"));
        convert(QStringLiteral("*%"), wav);
        QCOMPARE(m_form->JoinerCommandOfLastConversion().CommandLine(),
                 QStringLiteral("knotwell smallsilence.wav LTRS.WAV \"") + wav + QStringLiteral("\" "));
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=*%"), notice(QStringLiteral("*")), notice(QStringLiteral("%")),
                         QStringLiteral("New Text="), kComplete, SummaryOf(wav), kReadsBack, QString()}));
        QVERIFY(QFile::exists(wav));
        QCOMPARE(DecodeTty(wav), QString());
    }

    void knotwellMissingFromTheProgramFolder()
    {
        QVERIFY(m_folder->remove(QStringLiteral("knotwell")));
        const QString wav = output(QStringLiteral("missing-joiner.wav"));
        convert(QStringLiteral("hi"), wav);
        // The error line comes before the New Text line here, whereas a knotwell that starts and
        // then fails is reported after it. The 2 is the system's error number for "No such file or
        // directory".
        QCOMPARE(pane(),
                 paneOf({QStringLiteral("Original String=HI"),
                         QStringLiteral("(error):2 (cannot start ") + m_folder->file(QStringLiteral("knotwell"))
                             + QStringLiteral(": No such file or directory") + kTail,
                         QStringLiteral("New Text=HI"), QString()}));
        QVERIFY(!QFile::exists(wav));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
        QCOMPARE(m_boxes.size(), 0);
    }

    void knotwellFailing_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("missingPrompt");
        QTest::addColumn<QString>("message");
        // The folder is never created, so knotwell itself has to fail at creating the file.
        const QString unreachable = QDir::tempPath() + QStringLiteral("/no such folder/x.wav");
        QTest::newRow("output cannot be created")
            << unreachable << QString() << QStringLiteral("knotwell: unable to create file: ") + unreachable;
        // No name follows the colon in this message; the test looks for the text anywhere in the
        // line, so whatever comes after it does not matter.
        QTest::newRow("empty output name")
            << QString() << QString() << QStringLiteral("knotwell: unable to create file:");
        // The output path is fine in this row and a prompt is taken away instead. The message
        // gives the bare name because the prompts are passed that way.
        QTest::newRow("prompt recording missing") << output(QStringLiteral("partial.wav")) << QStringLiteral("i.wav")
                                                  << QStringLiteral("knotwell: unable to open file: i.wav");
    }

    void knotwellFailing()
    {
        // From here on this local hides the `output` method of the base class.
        QFETCH(QString, output);
        QFETCH(QString, missingPrompt);
        QFETCH(QString, message);
        if (!missingPrompt.isEmpty())
            QVERIFY(m_folder->remove(missingPrompt));
        convert(QStringLiteral("hi"), output);
        const QStringList lines = pane().split(QLatin1Char('\n'));
        // Three lines of text, the blank line, and the empty piece that split gives after the last
        // line end.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Original String=HI"));
        QCOMPARE(lines[1], QStringLiteral("New Text=HI"));
        QVERIFY2(lines[2].startsWith(QStringLiteral("(error):255 (knotwell failed with exit code 255: ")),
                 qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(message), qPrintable(lines[2]));
        QVERIFY(lines[2].endsWith(kTail));
        // Knotwell's progress output must not be carried into the error message along with the
        // reason.
        QVERIFY2(!lines[2].contains(QStringLiteral("percent complete")), qPrintable(lines[2]));
        QCOMPARE(lines[3], QString());
        QCOMPARE(lines[4], QString());
        QVERIFY(!pane().contains(kComplete));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
    }

    void aRecordingThatReadsOtherwiseIsReported_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line");
        QTest::newRow("h replaced by i") << QStringLiteral("hi there")
                                         << QStringLiteral("Read back: the recording reads instead: II TIERE");
        QTest::newRow("nothing but the swapped letter")
            << QStringLiteral("h") << QStringLiteral("Read back: the recording reads instead: I");
    }

    // A prompt recording of the program folder holds another character's tones: the file is still
    // written and handed on, but the pane says what it reads as.
    void aRecordingThatReadsOtherwiseIsReported()
    {
        QFETCH(QString, typed);
        QFETCH(QString, line);
        // Swapped before the conversion, so the joiner command still says h.wav and only listening
        // to the result can reveal the difference.
        QVERIFY(m_folder->replaceWith(QStringLiteral("h.wav"), QStringLiteral("i.wav")));
        const QString wav = output(QStringLiteral("swapped.wav"));
        convert(typed, wav);
        const QStringList lines = pane().split(QLatin1Char('\n'));
        // Five lines of text, the blank line and the empty piece after the last line end. The
        // third is still the completion line: a differing read-back does not count as a failed
        // conversion.
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[2], kComplete);
        QCOMPARE(lines[3], SummaryOf(wav));
        QCOMPARE(lines[4], line);
        QCOMPARE(lines[5], QString());
        QCOMPARE(clipboardWave(), ReadFile(wav));
        QCOMPARE(m_boxes.size(), 0);
    }

    void aTtyReadsBackWhatTheWindowSays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("newText");
        for (const SampleText &sample : SampleTexts())
            QTest::newRow(sample.name) << sample.typed << sample.newText;
    }

    void aTtyReadsBackWhatTheWindowSays()
    {
        QFETCH(QString, typed);
        QFETCH(QString, newText);
        const QString wav = output(QStringLiteral("sample.wav"));
        convert(typed, wav);
        const QStringList lines = pane().split(QLatin1Char('\n'));
        // Found by its beginning, since a sample with skipped characters has notices ahead of it.
        // value(0) gives an empty string if there is no such line, so the comparison below fails
        // cleanly instead of reading past the list.
        const QString newTextLine = lines.filter(QRegularExpression(QStringLiteral("^New Text="))).value(0);
        QCOMPARE(newTextLine, QStringLiteral("New Text=") + newText);
        QCOMPARE(DecodeTty(wav), AsDecoded(newText));
        QVERIFY2(lines.contains(kReadsBack), qPrintable(pane()));
        QCOMPARE(clipboardWave(), ReadFile(wav));
        // The converter for scripts writes the very same file.
        const QString fromConverter = output(QStringLiteral("sample-converter.wav"));
        QProcess converter;
        converter.start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"),
                        {QStringLiteral("-o"), fromConverter});
        // The converter takes the text as UTF-8 on its standard input. Closing the channel marks
        // the end of the text; a program that reads to the end would otherwise wait until the time
        // limit.
        converter.write(typed.toUtf8());
        converter.closeWriteChannel();
        QVERIFY(converter.waitForFinished(60000));
        QCOMPARE(converter.exitCode(), 0);
        // Compared byte for byte, so the header and each sample must agree, not just the decoded
        // text.
        QCOMPARE(ReadFile(fromConverter), ReadFile(wav));
    }
};

// Makes the QApplication that the window and the clipboard need before the first test runs.
QTEST_MAIN(WindowConvertTest)
#include "WindowConvertTest.moc"
