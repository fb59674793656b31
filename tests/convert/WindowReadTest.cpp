// File, Open TTY Recording: the chosen recording's text in the pane, heard on a thread of its own
// while the window goes on answering, with a progress window that can stop it.
#include "WindowConversionTest.h"

#include "SoundFiles.h"
#include "platform/FileDialog.h"

#include <QProcess>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>


namespace {

// A US TTY's transmission by minimodem, or at `baud` 50 the same code at 50 bit/s with 1.5 stop bits.
bool makeWithMinimodem(const QString &path, const QByteArray &text, int rate, int baud = 45)
{
    QProcess minimodem;
    const QStringList mode = baud == 50 ? QStringList{QStringLiteral("--baudot"), QStringLiteral("-M"), QStringLiteral("1400"),
                                                      QStringLiteral("-S"), QStringLiteral("1800"), QStringLiteral("--stopbits"),
                                                      QStringLiteral("1.5")}
                                        : QStringList{QStringLiteral("tdd")};
    minimodem.start(QStringLiteral("minimodem"), QStringList{QStringLiteral("--tx")} + mode
                                                     + QStringList{QStringLiteral("-R"), QString::number(rate), QStringLiteral("-f"), path}
                                                     + (baud == 50 ? QStringList{QStringLiteral("50")} : QStringList{}));
    minimodem.write(text);
    minimodem.closeWriteChannel();
    return minimodem.waitForFinished(60000) && minimodem.exitCode() == 0;
}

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
        QCOMPARE(pane(), QStringLiteral("Recording=") + wav + QStringLiteral("\nCALL 555-1234\nROOM 12 AT 9:30\nGA\n") + heard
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

        // The window answers while a whole reading runs.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start(0);
        // Read to its end, the whole text arrives.
        QVERIFY(m_form->ReadRecording(wav));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Reading(), 60000);
        QVERIFY(ticks > 0);
        QCOMPARE(pane().count(QStringLiteral("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG")), 300);
        QVERIFY(!pane().contains(QStringLiteral("Reading stopped.")));
    }

private:
    QList<platform::OpenFileRequest> m_requests;
    std::optional<QString> m_answer;
};

QTEST_MAIN(WindowReadTest)
#include "WindowReadTest.moc"
