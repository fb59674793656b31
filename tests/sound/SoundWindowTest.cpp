// The sound window against a real PulseAudio of the test's own, driven as a user would: the device
// lists and the remembered choice, playing the WAV just made and any file from the File menu, the
// line heard into the pane with its level and carrier, talking while listening (heard by another
// receiver, never shown as received), recording while listening, and a server that goes away.
#include "ConvertTestSupport.h"
#include "MainWindow.h"
#include "ProgramFolder.h"
#include "PulseServer.h"
#include "SoundWindow.h"
#include "platform/FileDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

QString Converter()
{
    return BuiltProgramFolder() + QStringLiteral("/quillsong-convert");
}

QString MakeWav(const QString &text)
{
    const QString file = QDir::temp().absoluteFilePath(QStringLiteral("made-%1.wav").arg(qHash(text)));
    return QProcess::execute(Converter(), {QStringLiteral("-o"), file, text}) == 0 ? file : QString();
}

// Plays the file into the line while the window's event loop runs on.
bool PlayIntoTheLine(const QString &wav)
{
    QProcess player;
    player.start(Converter(), {QStringLiteral("--play"), wav});
    const bool ended = QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 30000);
    return ended && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

// Another receiver on the line: quillsong-convert --listen, interrupted when done.
class OtherReceiver {
public:
    OtherReceiver()
    {
        m_process.start(Converter(), {QStringLiteral("--listen")});
        QElapsedTimer clock;
        clock.start();
        while (!m_err.contains("Listening on") && clock.elapsed() < 10000) {
            m_process.waitForReadyRead(100);
            m_err += m_process.readAllStandardError();
        }
    }
    QString heard()
    {
        if (const qint64 pid = m_process.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGINT);
        m_process.waitForFinished(10000);
        return QString::fromLocal8Bit(m_process.readAllStandardOutput());
    }

private:
    QProcess m_process;
    QByteArray m_err;
};

} // namespace

class SoundWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<MainWindow> m_form;

    SoundWindow *sound() { return m_form->Sound(); }
    QString pane() const { return m_form->txtDiag->toPlainText(); }
    bool waitForPane(const QString &text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return pane().contains(text); }, timeoutMs);
    }

private slots:
    // One server for the whole run, as a desktop has: Qt's sound engine connects to the server once
    // per process. The test that ends it comes last.
    void initTestCase()
    {
        SetProgramFolder(BuiltProgramFolder()); // the prompt recordings that talk sends
        m_server = std::make_unique<PulseServer>();
        QVERIFY2(m_server->Start(), qPrintable(m_server->Problem()));
    }
    void cleanupTestCase() { m_server.reset(); }
    void init()
    {
        m_form = std::make_unique<MainWindow>();
        m_form->frmMain_Auto_Init();
        m_form->mnuSound->trigger();
        QVERIFY(sound()->isVisible());
    }
    void cleanup()
    {
        m_form.reset();
        platform::SetOpenFileHandler({});
        platform::SetSaveFileHandler({});
    }

    void devicesAreListedAndRemembered()
    {
        QComboBox *outputs = sound()->cboOutputDevice;
        QComboBox *inputs = sound()->cboInputDevice;
        QCOMPARE(outputs->count(), 2);
        QCOMPARE(outputs->itemText(0), QStringLiteral("Default device"));
        QCOMPARE(outputs->itemText(1), QStringLiteral("Null Output (line)"));
        QCOMPARE(inputs->itemData(1).toString(), QStringLiteral("linein"));
        QCOMPARE(outputs->currentIndex(), 0);

        outputs->setCurrentIndex(1);
        emit outputs->activated(1);
        inputs->setCurrentIndex(1);
        emit inputs->activated(1);
        m_form.reset();
        m_form = std::make_unique<MainWindow>();
        m_form->mnuSound->trigger();
        QCOMPARE(sound()->cboOutputDevice->currentData().toString(), QStringLiteral("line"));
        QCOMPARE(sound()->cboInputDevice->currentData().toString(), QStringLiteral("linein"));
    }

    // Play plays the WAV just made (the output file's name), with its position, to its end.
    void playTheWavJustMade()
    {
        const QString text = QStringLiteral("PLAY 1 2 3 GA");
        const QString wav = MakeWav(text);
        m_form->txtOutputFileName->setText(wav);
        OtherReceiver receiver;
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        QCOMPARE(sound()->cmdPlay->text(), QStringLiteral("Stop"));
        QVERIFY2(waitForPane(QStringLiteral("Playing ") + wav + QStringLiteral(" on ")), qPrintable(pane()));
        QVERIFY(QTest::qWaitFor([&] { return sound()->lblPosition->text().startsWith(QStringLiteral("0:02 / 0:0")); },
                                10000));
        QVERIFY2(waitForPane(QStringLiteral("Playback finished.")), qPrintable(pane()));
        QCOMPARE(sound()->cmdPlay->text(), QStringLiteral("Play"));
        QTest::qWait(500);
        QCOMPARE(receiver.heard(), text);
    }

    // File, Play Sound File... plays any sound file; Stop stops it at once.
    void playAnyFileAndStop()
    {
        const QString wav = MakeWav(QStringLiteral("A LONGER TEXT THAT IS STOPPED PART WAY"));
        QString asked;
        platform::SetOpenFileHandler([&](const platform::OpenFileRequest &request) -> std::optional<QString> {
            asked = request.title;
            return wav;
        });
        m_form->mnuPlaySound->trigger();
        QCOMPARE(asked, QStringLiteral("Select a sound file to play"));
        QVERIFY(sound()->isVisible());
        QVERIFY2(waitForPane(QStringLiteral("Playing ") + wav), qPrintable(pane()));
        QTest::qWait(1000);
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        QCOMPARE(sound()->cmdPlay->text(), QStringLiteral("Play"));
        QTest::qWait(2000);
        QVERIFY(!pane().contains(QStringLiteral("Playback finished.")));
    }

    void listenShowsTextLevelAndCarrier()
    {
        const QString text = QStringLiteral("CALL 555-1234 AT 9:30 GA");
        const QString wav = MakeWav(text);
        bool carrierSeen = false;
        int loudest = -100;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            carrierSeen = carrierSeen || sound()->lblCarrier->isEnabled();
            loudest = std::max(loudest, sound()->barLevel->value());
        });
        watch.start(20);
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on Remapped Monitor of Null Output (linein)")),
                 qPrintable(pane()));
        QVERIFY(sound()->cmdListen->isChecked());
        QVERIFY(!carrierSeen);
        QVERIFY(PlayIntoTheLine(wav));
        QVERIFY2(waitForPane(QStringLiteral("Listening on Remapped Monitor of Null Output (linein)\n") + text),
                 qPrintable(pane()));
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(text + QStringLiteral("Listening stopped."))
                     || waitForPane(text + QStringLiteral("\nListening stopped.")),
                 qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());
        QVERIFY(carrierSeen);
        QVERIFY2(loudest > -20, qPrintable(QString::number(loudest)));
        QVERIFY(!sound()->lblCarrier->isEnabled());
    }

    // Typed characters go out as they are typed; another receiver reads them, the window does not
    // show its own words as received.
    void talkWhileListening()
    {
        OtherReceiver receiver;
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        QVERIFY2(sound()->txtTalk->isEnabled(), qPrintable(pane()));
        const QString before = pane();
        QTest::keyClicks(sound()->txtTalk, QStringLiteral("hello"));
        QTest::qWait(700);
        QTest::keyClicks(sound()->txtTalk, QStringLiteral(" 42"));
        QTest::keyClick(sound()->txtTalk, Qt::Key_Return);
        QCOMPARE(sound()->txtTalk->text(), QString());
        QTest::qWait(3500);
        QCOMPARE(receiver.heard(), QStringLiteral("HELLO 42 "));
        QCOMPARE(pane(), before);
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY(!sound()->txtTalk->isEnabled());
    }

    void recordWhileListening()
    {
        const QString text = QStringLiteral("ON THE RECORD");
        const QString wav = MakeWav(text);
        const QString recording = QDir::temp().absoluteFilePath(QStringLiteral("heard.wav"));
        QString asked;
        platform::SetSaveFileHandler([&](const platform::SaveFileRequest &request) -> std::optional<QString> {
            asked = request.title;
            return recording;
        });
        sound()->chkRecord->setChecked(true);
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QCOMPARE(asked, QStringLiteral("Select file to store the recording"));
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        QVERIFY(!sound()->chkRecord->isEnabled());
        QVERIFY(PlayIntoTheLine(wav));
        QVERIFY2(waitForPane(text), qPrintable(pane()));
        QVERIFY(!QFile::exists(recording)); // in place only when complete
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("The recording is written: ") + recording), qPrintable(pane()));
        QCOMPARE(DecodeTty(recording), text);
    }

    void recordingRefusesTheProgramsFiles()
    {
        const QString prompt = BuiltProgramFolder() + QStringLiteral("/a.wav");
        const QByteArray before = ReadFile(prompt);
        platform::SetSaveFileHandler(
            [&](const platform::SaveFileRequest &) -> std::optional<QString> { return prompt; });
        sound()->chkRecord->setChecked(true);
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("This file belongs to the program and cannot take the WAV output:")),
                 qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());
        QVERIFY(!pane().contains(QStringLiteral("Listening on")));
        QCOMPARE(ReadFile(prompt), before);
    }

    // The server goes away while listening: a message, the controls back, the window usable.
    // Last: Qt's sound engine does not find a server again within one process.
    void serverGoesAwayWhileListening()
    {
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        m_server->Kill();
        QVERIFY2(waitForPane(QStringLiteral("stopped answering: it was removed, or the sound server ended.")),
                 qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());
        QCOMPARE(sound()->cmdListen->text(), QStringLiteral("Listen"));
        QVERIFY(!sound()->txtTalk->isEnabled());
        m_form->txtOutputFileName->setText(MakeWav(QStringLiteral("HI")));
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        // Qt keeps the devices it last saw; opening one now fails, and says so.
        QVERIFY2(waitForPane(QStringLiteral("The sound device Null Output (line) could not be opened.")),
                 qPrintable(pane()));
        QCOMPARE(sound()->cmdPlay->text(), QStringLiteral("Play"));
    }
};

QTEST_MAIN(SoundWindowTest)
#include "SoundWindowTest.moc"
