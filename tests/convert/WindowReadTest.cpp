// File, Open TTY Recording: the chosen recording's text in the pane, heard on a thread of its own
// while the window goes on answering, with a progress window that can stop it.
#include "WindowConversionTest.h"

#include "SoundFiles.h"
#include "platform/Seam.h"
#include "gui/TtyRecordingJob.h"
#include "gui/platform/FileDialog.h"

#include <QAction>
#include <QFileDialog>
#include <QDir>
#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A US TTY's transmission by minimodem, or at `baud` 50 the same code at 50 bit/s with 1.5 stop bits.
bool makeWithMinimodem(const QString &path, const QByteArray &text, int rate, int baud = 45)
{
    QProcess minimodem;
    const QStringList mode = baud == 50
        ? QStringList{QStringLiteral("--baudot"), QStringLiteral("-M"),   QStringLiteral("1400"),
                      QStringLiteral("-S"),       QStringLiteral("1800"), QStringLiteral("--stopbits"),
                      QStringLiteral("1.5")}
        : QStringList{QStringLiteral("tdd")};
    minimodem.start(QStringLiteral("minimodem"),
                    QStringList{QStringLiteral("--tx")} + mode
                        + QStringList{QStringLiteral("-R"), QString::number(rate), QStringLiteral("-f"), path}
                        + (baud == 50 ? QStringList{QStringLiteral("50")} : QStringList{}));
    minimodem.write(text);
    minimodem.closeWriteChannel();
    return minimodem.waitForFinished(60000) && minimodem.exitCode() == 0;
}

// A recording that arrives slowly, as over a line: a named pipe fed by a shell that sends the
// header of `wav` (its data chunk made endless) and then its sound over and over, one copy every
// 20 ms, until the reader closes the pipe. Its reading lasts as long as the test lets it.
class TricklingRecording {
public:
    TricklingRecording(const QString &folder, const QString &wav)
        : m_pipe(folder + QStringLiteral("/line.wav"))
    {
        QByteArray bytes;
        QFile file(wav);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        const qsizetype data = bytes.indexOf("data");
        if (data < 12 || ::mkfifo(QFile::encodeName(m_pipe).constData(), 0600) != 0)
            return;
        QByteArray head = bytes.left(data + 8);
        const char endless[] = "\xf0\xff\xff\x7f";
        head.replace(4, 4, endless, 4);
        head.replace(data + 4, 4, endless, 4);
        const QString headFile = folder + QStringLiteral("/head");
        const QString soundFile = folder + QStringLiteral("/sound");
        QFile headOut(headFile);
        QFile soundOut(soundFile);
        if (!headOut.open(QIODevice::WriteOnly) || !soundOut.open(QIODevice::WriteOnly))
            return;
        headOut.write(head);
        soundOut.write(bytes.mid(data + 8));
        m_sender.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("exec >\"$1\"; cat \"$2\"; while cat \"$3\"; do sleep 0.02; done"),
                        QStringLiteral("sh"), m_pipe, headFile, soundFile});
        m_sender.waitForStarted();
    }

    ~TricklingRecording()
    {
        m_sender.kill();
        m_sender.waitForFinished();
    }

    QString path() const { return m_pipe; }
    bool sending() const { return m_sender.state() == QProcess::Running; }

private:
    QString m_pipe;
    QProcess m_sender;
};

} // namespace

class WindowReadTest : public WindowConversionTest {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        answerTheSeams();
        platform::SetOpenFileHandler([this](const platform::OpenFileRequest &request) {
            m_requests.append(request);
            return m_answer;
        });
    }

    void init()
    {
        openTheWindow();
        m_requests.clear();
        m_answer.reset();
    }

    void cleanup()
    {
        m_form.reset();
        m_folder.reset();
    }

    void theChosenRecordingIsReadIntoThePane_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("heard");
        QTest::newRow("45.45 bit/s") << 45 << QStringLiteral("Heard at 45.45 bit/s.");
        QTest::newRow("50 bit/s") << 50 << QStringLiteral("Heard at 50 bit/s.");
    }

    // The text, then which bit rate it was heard at.
    void theChosenRecordingIsReadIntoThePane()
    {
        QFETCH(int, baud);
        QFETCH(QString, heard);
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("call.wav"));
        QVERIFY(makeWithMinimodem(wav, "CALL 555-1234\r\nROOM 12 AT 9:30\r\nGA", 8000, baud));
        m_form->DiagOutput(QStringLiteral("an earlier conversion"));
        m_answer = wav;
        m_form->mnuOpenRecording->trigger();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests[0].title, QStringLiteral("Select a TTY recording to read"));
        QVERIFY(m_requests[0].nameFilter.startsWith(QStringLiteral("Sound files (*.wav ")));
        QTRY_VERIFY(!m_form->Reading());
        QCOMPARE(pane(),
                 QStringLiteral("Recording=") + wav + QStringLiteral("\nCALL 555-1234\nROOM 12 AT 9:30\nGA\n") + heard
                     + QStringLiteral("\n\n"));
        QCOMPARE(m_form->ReadingProgress(), nullptr);
        QCOMPARE(m_boxes.size(), 0);
    }

    void aCancelledDialogReadsNothing()
    {
        m_form->DiagOutput(QStringLiteral("kept"));
        m_form->mnuOpenRecording->trigger();
        QCOMPARE(m_requests.size(), 1);
        QVERIFY(!m_form->Reading());
        QCOMPARE(pane(), QStringLiteral("kept\n"));
    }

    void whatCannotBeReadIsSaid_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("line");
        QTest::newRow("not sound") << QByteArray("plain text") << QStringLiteral("The recording could not be read: ");
        QTest::newRow("no carrier") << QByteArray() << QStringLiteral("No TTY carrier was heard in the recording.");
    }

    void whatCannotBeReadIsSaid()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, line);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("other.wav"));
        if (content.isEmpty()) {
            // Our own recording of nothing but the closing shift, cut to its leading silence.
            QVERIFY(QFile::copy(m_folder->file(QStringLiteral("smallsilence.wav")), path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QVERIFY(m_form->ReadRecording(path));
        QTRY_VERIFY(!m_form->Reading());
        const QStringList lines = pane().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Recording=") + path);
        QVERIFY2(lines[1].startsWith(line), qPrintable(lines[1]));
        QCOMPARE(lines[2], QString());
    }

    // Twenty minutes at 48 kHz: the window keeps answering, the progress window offers to stop, and
    // stopping ends the reading with what was heard so far.
    void aLongRecordingCanBeStopped()
    {
        QTemporaryDir folder;
        const QString clip = folder.filePath(QStringLiteral("clip.wav"));
        const QString wav = folder.filePath(QStringLiteral("long.wav"));
        QVERIFY(makeWithMinimodem(clip, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ", 48000));
        QVERIFY(WriteSound(wav, ReadSound(clip), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300));

        // The reading runs beside the window: the call returns at once, while it is still running.
        QVERIFY(m_form->ReadRecording(wav));
        QVERIFY(m_form->Reading());
        QVERIFY(!m_form->ReadRecording(wav)); // one reading at a time
        const QPointer<QProgressDialog> progress = m_form->ReadingProgress();
        QVERIFY(progress != nullptr);
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        QCOMPARE(progress->labelText(), QStringLiteral("Reading the TTY recording..."));
        QPushButton *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel != nullptr);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        QTRY_VERIFY(!m_form->Reading());
        QVERIFY(progress == nullptr);
        QVERIFY2(pane().endsWith(QStringLiteral("Reading stopped.\n\n")), qPrintable(pane().right(200)));
        QVERIFY(pane().startsWith(QStringLiteral("Recording=") + wav + QLatin1Char('\n')));
        QVERIFY(pane().count(QStringLiteral("LAZY DOG")) < 300);

        // Read to its end, the whole text arrives. (That the window answers while a reading runs is
        // shown above: Cancel was clicked and handled while it ran.)
        QVERIFY(m_form->ReadRecording(wav));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Reading(), 60000);
        QCOMPARE(pane().count(QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG")), 300);
        QVERIFY(!pane().contains(QStringLiteral("Reading stopped.")));
    }

    // While a recording is read, "&Create WAV File" and Open cannot start anything, even before the
    // progress window shows; the pane holds the reading alone. Afterwards both work again.
    void nothingElseStartsWhileARecordingIsRead()
    {
        QTemporaryDir folder;
        const QString wav = folder.filePath(QStringLiteral("call.wav"));
        QVERIFY(makeWithMinimodem(wav, "CALL 555-1234 GA", 8000));
        const QString output = folder.filePath(QStringLiteral("out.wav"));
        m_form->txtInputText->setPlainText(QStringLiteral("HELLO"));
        m_form->txtOutputFileName->setText(output);

        QVERIFY(m_form->ReadRecording(wav));
        QVERIFY(!m_form->cmdConstructWavFromString->isEnabled());
        QVERIFY(!m_form->mnuOpenRecording->isEnabled());
        QTest::mouseClick(m_form->cmdConstructWavFromString, Qt::LeftButton);
        m_form->cmdConstructWavFromString_Click();
        m_answer = wav;
        m_form->mnuOpenRecording_Click();
        QCOMPARE(m_requests.size(), 0);
        QTRY_VERIFY(!m_form->Reading());
        QCOMPARE(pane(),
                 QStringLiteral("Recording=") + wav + QStringLiteral("\nCALL 555-1234 GA\nHeard at 45.45 bit/s.\n\n"));
        QVERIFY(!QFile::exists(output));
        QCOMPARE(m_boxes.size(), 0);

        QVERIFY(m_form->cmdConstructWavFromString->isEnabled());
        QVERIFY(m_form->mnuOpenRecording->isEnabled());
        QTest::mouseClick(m_form->cmdConstructWavFromString, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Converting(), 120000);
        QVERIFY2(pane().startsWith(QStringLiteral("Original String=HELLO\n")), qPrintable(pane()));
        QVERIFY(QFile::exists(output));
    }

    // Ending the program while a recording is still arriving stops the reading and waits for its
    // thread before the process ends, so nothing is posted to an application being torn down.
    void exitStopsTheReadingFirst()
    {
        QTemporaryDir folder;
        const QString clip = folder.filePath(QStringLiteral("clip.wav"));
        QVERIFY(makeWithMinimodem(clip, "THE QUICK BROWN FOX ", 8000));
        TricklingRecording line(folder.path(), clip);
        QVERIFY(line.sending());

        QVERIFY(m_form->ReadRecording(line.path()));
        QTRY_VERIFY(pane().count(QStringLiteral("THE QUICK BROWN FOX")) >= 2);
        QVERIFY(m_form->Reading());
        const auto *job = m_form->findChild<TtyRecordingJob *>();
        if (job == nullptr)
            QFAIL("the window has no reading job");
        QVERIFY(job->HasThread());

        // Whether the reading thread is still there when the process is about to end.
        QList<bool> threadLeftAtEnd;
        {
            platform::ScopedSeamHandler end(platform::SetProcessEndHandler,
                                            [&](int) { threadLeftAtEnd.append(job->HasThread()); });
            QTest::mouseClick(m_form->cmdExit, Qt::LeftButton);
        }
        QCOMPARE(threadLeftAtEnd, QList<bool>{false}); // stopped and joined before the end
        QTRY_VERIFY(!m_form->Reading());
        QVERIFY2(pane().endsWith(QStringLiteral("Reading stopped.\n\n")), qPrintable(pane().right(200)));
    }

    // The real Open dialog starts where the user last opened or chose a file, else in the output
    // file's folder; a conversion, which works in the program folder, moves it nowhere.
    void openStartsWhereTheUserLastWas()
    {
        QTemporaryDir folder;
        for (const char *name : {"outputs", "calls", "chosen"})
            QVERIFY(QDir(folder.path()).mkdir(QLatin1StringView(name)));
        const QString outputs = folder.filePath(QStringLiteral("outputs"));
        const QString call = folder.filePath(QStringLiteral("calls/call.wav"));
        QVERIFY(makeWithMinimodem(call, "GA", 8000));

        // The folder the real dialog shows, which is then cancelled; the file to open after it.
        QStringList shown;
        std::optional<QString> open;
        platform::ScopedSeamHandler realDialog(platform::SetOpenFileHandler, {});
        const auto openAndSee = [&] {
            QTimer answer;
            answer.setSingleShot(true);
            connect(&answer, &QTimer::timeout, this, [&] {
                QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr);
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                shown.append(QDir(dialog->directory()).canonicalPath());
                if (open)
                    dialog->selectFile(*open);
                QDialog *asked = dialog; // accept() is public as a dialog's
                open ? asked->accept() : asked->reject();
            });
            answer.start(0);
            m_form->mnuOpenRecording->trigger();
            QTRY_VERIFY(!m_form->Reading());
        };

        openAndSee(); // a first start: the default output file's folder, the home folder
        convert(QStringLiteral("hi"), outputs + QStringLiteral("/hi.wav"));
        QVERIFY(pane().contains(QStringLiteral("file complete")));
        openAndSee(); // the output file's folder, not the program folder the conversion worked in
        open = call;
        openAndSee();
        QVERIFY(pane().contains(QStringLiteral("Recording=") + call));
        open.reset();
        convert(QStringLiteral("hi"), outputs + QStringLiteral("/hi.wav"));
        openAndSee(); // where the last recording was opened
        {
            const QString chosen = folder.filePath(QStringLiteral("chosen/out.wav"));
            platform::ScopedSeamHandler choose(platform::SetSaveFileHandler, [&](const platform::SaveFileRequest &) {
                return std::optional<QString>(chosen);
            });
            m_form->cmdBrowse_Click();
        }
        openAndSee(); // where the output file was last chosen
        QCOMPARE(
            shown,
            (QStringList{QDir(QDir::homePath()).canonicalPath(), QDir(outputs).canonicalPath(),
                         QDir(outputs).canonicalPath(), QDir(folder.filePath(QStringLiteral("calls"))).canonicalPath(),
                         QDir(folder.filePath(QStringLiteral("chosen"))).canonicalPath()}));
    }

private:
    QList<platform::OpenFileRequest> m_requests;
    std::optional<QString> m_answer;
};

QTEST_MAIN(WindowReadTest)
#include "WindowReadTest.moc"
