// The sound window against a real PulseAudio of the test's own, driven as a user would: the device
// lists and the remembered choice, playing the WAV just made and any file from the File menu, the
// line heard into the pane with its level and carrier, talking while listening (heard by another
// receiver, never shown as received), recording while listening, the device lists following the
// server, and a server that goes away.
#include "ConvertTestSupport.h"
#include "gui/KeyboardAccess.h"
#include "sound/LineListener.h"
#include "gui/MainWindow.h"
#include "platform/ProgramFolder.h"
#include "PulseServer.h"
#include "gui/SoundWindow.h"
#include "sound/TtyTalker.h"
#include "gui/platform/FileDialog.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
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
// Far beyond any run: a wait this long has met a hang, not a slow machine.
constexpr qint64 kHangGuardMs = 300000;

class OtherReceiver {
public:
    // Started, and waited for until it says it listens (or ends): what is sent after that is heard.
    OtherReceiver()
    {
        m_process.start(Converter(), {QStringLiteral("--listen")});
        QElapsedTimer clock;
        clock.start();
        while (!Listening() && m_process.state() != QProcess::NotRunning && clock.elapsed() < kHangGuardMs) {
            m_process.waitForReadyRead(100);
            m_err += m_process.readAllStandardError();
        }
    }
    bool Listening() const { return m_err.contains("Listening on"); }
    // Waits, running the window's events, until `text` is heard or the receiver ends; the limit
    // only guards against a hang.
    bool hears(const QString &text)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QString::fromLocal8Bit(m_out).contains(text) && m_process.state() != QProcess::NotRunning
               && clock.elapsed() < kHangGuardMs) {
            QTest::qWait(20);
            m_out += m_process.readAllStandardOutput();
        }
        m_out += m_process.readAllStandardOutput();
        return QString::fromLocal8Bit(m_out).contains(text);
    }
    QString heard()
    {
        if (const qint64 pid = m_process.processId(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGINT);
        m_process.waitForFinished(10000);
        return QString::fromLocal8Bit(m_out + m_process.readAllStandardOutput());
    }

private:
    QProcess m_process;
    QByteArray m_err;
    QByteArray m_out;
};

} // namespace

class SoundWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<MainWindow> m_form;

    SoundWindow *sound() { return m_form->Sound(); }
    QString conversation() const { return m_form->Sound()->txtConversation->toPlainText(); }
    static QString shown(const QAbstractButton *button) { return WithoutAccessKey(button->text()); }
    QString pane() const { return m_form->txtDiag->toPlainText(); }
    bool waitForPane(const QString &text, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return pane().contains(text); }, timeoutMs);
    }

private slots:
    // One server for the whole run, as a desktop has. The test that ends it comes last.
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

    // A device that comes or goes while the window is open shows in its lists, or leaves them.
    void deviceListsFollowTheServer()
    {
        QComboBox *outputs = sound()->cboOutputDevice;
        QComboBox *inputs = sound()->cboInputDevice;
        const int outputsBefore = outputs->count();
        const int inputsBefore = inputs->count();
        const std::optional<QString> module = PulseServer::Pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=second")});
        QVERIFY(module);
        QVERIFY(QTest::qWaitFor([&] { return outputs->findData(QStringLiteral("second")) >= 0; }, 15000));
        QCOMPARE(outputs->count(), outputsBefore + 1);
        QCOMPARE(inputs->count(), inputsBefore); // a sink's monitor is no line to listen to
        QVERIFY(PulseServer::Pactl({QStringLiteral("unload-module"), module->trimmed()}));
        QVERIFY(QTest::qWaitFor([&] { return outputs->findData(QStringLiteral("second")) < 0; }, 15000));
        QCOMPARE(outputs->count(), outputsBefore);
    }

    // Play plays the WAV just made (the output file's name), with its position, to its end.
    void playTheWavJustMade()
    {
        const QString text = QStringLiteral("PLAY 1 2 3 GA");
        const QString wav = MakeWav(text);
        m_form->txtOutputFileName->setText(wav);
        OtherReceiver receiver;
        QVERIFY(receiver.Listening());
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        QCOMPARE(shown(sound()->cmdPlay), QStringLiteral("Stop"));
        QVERIFY2(waitForPane(QStringLiteral("Playing ") + wav + QStringLiteral(" on ")), qPrintable(pane()));
        QVERIFY(QTest::qWaitFor([&] { return sound()->lblPosition->text().startsWith(QStringLiteral("0:02 / 0:0")); },
                                10000));
        QVERIFY2(waitForPane(QStringLiteral("Playback finished.")), qPrintable(pane()));
        QCOMPARE(shown(sound()->cmdPlay), QStringLiteral("Play"));
        QVERIFY(receiver.hears(text));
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
        QVERIFY(
            QTest::qWaitFor([&] { return sound()->lblPosition->text().startsWith(QStringLiteral("0:01 / ")); }, 10000));
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        QCOMPARE(shown(sound()->cmdPlay), QStringLiteral("Play"));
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
            carrierSeen = carrierSeen || sound()->lblCarrier->text() == QStringLiteral("Carrier on");
            loudest = std::max(loudest, sound()->barLevel->value());
        });
        watch.start(20);
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on Remapped Monitor of Null Output (linein)")),
                 qPrintable(pane()));
        QVERIFY(sound()->cmdListen->isChecked());
        QVERIFY(!carrierSeen);
        QVERIFY(PlayIntoTheLine(wav));
        QVERIFY2(
            waitForPane(QStringLiteral("Listening on Remapped Monitor of Null Output (linein)\nHeard at 45.45 bit/s.\n")
                        + text),
            qPrintable(pane()));
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        // A message never runs on from heard text, in the pane or in the conversation.
        QVERIFY2(waitForPane(text + QStringLiteral("\nListening stopped.")), qPrintable(pane()));
        QVERIFY2(conversation().contains(text + QStringLiteral("\nListening stopped.\n")), qPrintable(conversation()));
        QVERIFY(conversation().startsWith(QStringLiteral("Listening on ")));
        QVERIFY(!sound()->cmdListen->isChecked());
        QCOMPARE(shown(sound()->cmdListen), QStringLiteral("Listen")); // its name never flips
        QVERIFY(carrierSeen);
        QVERIFY2(loudest > -20, qPrintable(QString::number(loudest)));
        QCOMPARE(sound()->lblCarrier->text(), QStringLiteral("No carrier"));
        QCOMPARE(sound()->barLevel->accessibleName(), QStringLiteral("Level: -60 dB"));
    }

    // Typed characters go out as they are typed; another receiver reads them, the window does not
    // show its own words as received.
    void talkWhileListening()
    {
        OtherReceiver receiver;
        QVERIFY(receiver.Listening());
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        QVERIFY2(sound()->txtTalk->isEnabled(), qPrintable(pane()));
        const QString before = pane();
        // What is typed goes out at once and is not kept to be edited: the line never shows what
        // was not sent, and Backspace, Home and Undo take nothing back.
        QTest::keyClicks(sound()->txtTalk, QStringLiteral("hello"));
        QCOMPARE(sound()->txtTalk->text(), QString());
        QTest::keyClick(sound()->txtTalk, Qt::Key_Backspace);
        QTest::keyClicks(sound()->txtTalk, QStringLiteral("p"));
        QTest::keyClick(sound()->txtTalk, Qt::Key_Home);
        QTest::keyClicks(sound()->txtTalk, QStringLiteral("x"));
        QTest::keyClick(sound()->txtTalk, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(sound()->txtTalk->text(), QString());
        QTest::qWait(700);
        QTest::keyClicks(sound()->txtTalk, QStringLiteral(" 42"));
        QTest::keyClick(sound()->txtTalk, Qt::Key_Return);
        QCOMPARE(sound()->txtTalk->text(), QString());
        QVERIFY2(receiver.hears(QStringLiteral("HELLOPX 42 ")),
                 qPrintable(receiver.heard() + QStringLiteral(" / ") + conversation()));
        QCOMPARE(receiver.heard(), QStringLiteral("HELLOPX 42 "));
        QCOMPARE(pane(), before);
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY(!sound()->txtTalk->isEnabled());
    }

    // A long mixed text typed into the Talk line reaches the line exactly, as minimodem and the
    // V.18 harness read the sink's monitor. bench/sound/window-talk-under-load.sh runs it with every
    // core busy and the window at nice 10.
    void talkLineTypedIsHeardExactly()
    {
        const QString text = QStringLiteral(
            "CALL ME AT (212) 555-0199, EXT 42 AFTER 5:30 PM; ASK FOR J. SMITH OR K. DOE. MEETING ROOM #7 IS $15/HR. "
            "\"HELLO\" AND 3/4 OF 100 IS 75! WHY? OK, 8 9 0 GA SK QUICK BROWN FOX JUMPS OVER LAZY DOGS 12345678");
        QCOMPARE(text.size(), 200);
        const QString wav = QDir::temp().absoluteFilePath(QStringLiteral("talk-line.wav"));
        QFile::remove(wav);
        QProcess recorder;
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("-d"), QStringLiteral("line.monitor"), QStringLiteral("--rate=8000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                        QStringLiteral("--latency-msec=20"), QStringLiteral("--file-format=wav"), wav});
        QVERIFY(recorder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(wav).size() > 8000; }, 15000)); // it hears the line

        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        QVERIFY2(sound()->txtTalk->isEnabled(), qPrintable(pane()));
        auto *talker = sound()->findChild<TtyTalker *>();
        QVERIFY(talker != nullptr);
        QTest::keyClicks(sound()->txtTalk, text);
        QVERIFY(talker->Busy());
        QVERIFY2(QTest::qWaitFor([&] { return !talker->Busy(); }, 180000), qPrintable(pane()));
        // Half a second more of the line, so the last stop bits are in the recording.
        const qint64 drainedAt = QFileInfo(wav).size();
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(wav).size() >= drainedAt + 8000; }, 15000));
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
        QVERIFY(recorder.waitForFinished(10000));
        QVERIFY2(!pane().contains(QStringLiteral("The line went silent")), qPrintable(pane()));

        const auto read = [&wav](const QString &program, const QStringList &arguments) {
            QProcess reader;
            reader.start(program, arguments + QStringList{wav});
            reader.waitForFinished(60000);
            QString heard = QString::fromLocal8Bit(reader.readAllStandardOutput()).remove(QLatin1Char('\n'));
            while (heard.endsWith(QLatin1Char(' ')))
                heard.chop(1);
            return heard;
        };
        const QString minimodem =
            read(QStringLiteral("minimodem"),
                 {QStringLiteral("--rx"), QStringLiteral("-q"), QStringLiteral("tdd"), QStringLiteral("-f")});
        const QString v18 = read(QStringLiteral(QUILLSONG_V18), {QStringLiteral("rx")});
        qInfo("minimodem heard: %s", qPrintable(minimodem));
        qInfo("V.18 harness heard: %s", qPrintable(v18));
        QCOMPARE(minimodem, text);
        QCOMPARE(v18, text);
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

    // A screen reader's Toggle action on Listen does what a click does: it listens, and stops.
    void listenThroughItsAccessibleAction()
    {
        QAccessibleInterface *listen = QAccessible::queryAccessibleInterface(sound()->cmdListen);
        if (listen == nullptr || listen->actionInterface() == nullptr)
            QFAIL("Listen has no accessible actions");
        QVERIFY(listen->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        listen->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        QVERIFY(sound()->cmdListen->isChecked());
        QVERIFY(listen->state().checked);
        QCOMPARE(listen->text(QAccessible::Name), QStringLiteral("Listen"));
        listen->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY2(waitForPane(QStringLiteral("Listening stopped.")), qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());
        QCOMPARE(listen->text(QAccessible::Name), QStringLiteral("Listen"));
    }

    // The conversation keeps what went on the line in both directions, each turn and each
    // message on lines of their own: what the talker sent, a gap it reports, the rate heard.
    void conversationKeepsBothSides()
    {
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        auto *talker = sound()->findChild<TtyTalker *>();
        auto *listener = sound()->findChild<LineListener *>();
        if (talker == nullptr || listener == nullptr)
            QFAIL("the sound window has no talker or no listener");
        // Heard as the receiver gives it: a TTY's carriage return and line feed end a line. A screen
        // reader is given each line once it ends, or what there is of it once the line pauses.
        QSignalSpy presented(sound()->txtConversation, &ConversationView::toPresent);
        emit listener->heard(QStringLiteral("HOW ARE"));
        QCOMPARE(presented.size(), 0);
        emit listener->heard(QStringLiteral(" YOU\r"));
        QCOMPARE(presented.size(), 1);
        QCOMPARE(presented.at(0).at(0).toString(), QStringLiteral("HOW ARE YOU"));
        emit listener->heard(QStringLiteral("\nGA"));
        QCOMPARE(presented.size(), 1);
        QVERIFY(presented.wait(ConversationView::kPauseMs * 3));
        QCOMPARE(presented.at(1).at(0).toString(), QStringLiteral("GA"));
        emit talker->sent(QStringLiteral("FINE "));
        emit talker->sent(QStringLiteral("THANKS GA"));
        emit talker->underrun(QStringLiteral("KS"));
        emit listener->rateHeard(50);
        // Text without a word in doubt: it stands as it is heard.
        emit listener->heard(QStringLiteral("OK SK"));
        emit listener->stood(QStringLiteral("OK SK"));
        const QString expected = QStringLiteral("HOW ARE YOU\nGA\n> FINE THANKS GA\n")
            + QStringLiteral("The line went silent while sending: these characters may have been misread: KS\n")
            + QStringLiteral("Heard at 50 bit/s.\nOK SK");
        QVERIFY2(conversation().contains(expected), qPrintable(conversation()));
        // The pane gets the messages, on lines of their own, and what was heard; not what was sent.
        QVERIFY2(pane().contains(QStringLiteral("\nHeard at 50 bit/s.\nOK SK")), qPrintable(pane()));
        QVERIFY(!pane().contains(QStringLiteral("FINE")));
    }

    // A word begun in doubt (a shift lost before it) is shown as the listener gives it, in the case
    // a TTY prints it, and put right in place before the line is given to a screen reader, which
    // is never given the word as it first showed; the pane gets the text as it stands.
    void conversationPutsAWordRight()
    {
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        auto *listener = sound()->findChild<LineListener *>();
        if (listener == nullptr)
            QFAIL("the sound window has no listener");
        QSignalSpy presented(sound()->txtConversation, &ConversationView::toPresent);
        emit listener->heard(QStringLiteral("CALL (212)-&3"));
        emit listener->stood(QStringLiteral("CALL (212)"));
        QVERIFY2(conversation().endsWith(QStringLiteral("CALL (212)-&3")), qPrintable(conversation()));
        emit listener->putRight(3);
        emit listener->heard(QStringLiteral("MES"));
        emit listener->stood(QStringLiteral("MES"));
        emit listener->heard(QStringLiteral("SAGE\r\n"));
        emit listener->stood(QStringLiteral("SAGE\r\n"));
        QCOMPARE(presented.size(), 1);
        QCOMPARE(presented.at(0).at(0).toString(), QStringLiteral("CALL (212)MESSAGE"));
        QVERIFY2(conversation().endsWith(QStringLiteral("CALL (212)MESSAGE\n")), qPrintable(conversation()));
        QVERIFY2(pane().contains(QStringLiteral("CALL (212)MESSAGE\n")), qPrintable(pane()));
        QVERIFY(!conversation().contains(QStringLiteral("-&3")));
        QVERIFY(!pane().contains(QStringLiteral("-&3")));
    }

    // Closing the window stops what it started: nothing sounds or listens without a control.
    void closingStopsWhatItStarted()
    {
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        m_form->txtOutputFileName->setText(MakeWav(QStringLiteral("A TEXT LONG ENOUGH TO BE STILL PLAYING")));
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Playing ")), qPrintable(pane()));
        sound()->close();
        QVERIFY(!sound()->isVisible());
        QVERIFY2(waitForPane(QStringLiteral("Listening stopped.")), qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());
        QVERIFY(!sound()->txtTalk->isEnabled());
        QCOMPARE(shown(sound()->cmdPlay), QStringLiteral("Play"));
        QTest::qWait(1500);
        QVERIFY(!pane().contains(QStringLiteral("Playback finished.")));
    }

    // A server that stops answering but holds its connections open ends the listening just as one
    // that dies does. While it stays silent there is no server to open a line on; once it answers
    // again, its devices are back and a line opens.
    void serverFallsSilentWhileListening()
    {
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        m_server->Pause(true);
        QVERIFY2(waitForPane(QStringLiteral("(linein) stopped answering: it was removed, or the sound server ended.")),
                 qPrintable(pane()));
        QVERIFY(QTest::qWaitFor([&] { return !sound()->cmdListen->isChecked(); }, 15000));
        QCOMPARE(shown(sound()->cmdListen), QStringLiteral("Listen"));
        QVERIFY(QTest::qWaitFor([&] { return sound()->cboInputDevice->count() == 1; }, 15000));
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("No sound device was found: is the sound server running?")),
                 qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());

        m_server->Pause(false);
        QVERIFY(QTest::qWaitFor([&] { return sound()->cboInputDevice->count() > 1; }, 15000));
        const qsizetype listenedBefore = pane().count(QStringLiteral("Listening on"));
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return pane().count(QStringLiteral("Listening on")) > listenedBefore; }, 15000));
        QVERIFY(sound()->cmdListen->isChecked());
    }

    // The server goes away while listening: a message, the controls back, the window usable.
    // Last: Qt's sound engine does not find a server again within one process.
    void serverGoesAwayWhileListening()
    {
        QTest::mouseClick(sound()->cmdListen, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("Listening on")), qPrintable(pane()));
        m_server->Kill();
        // The talker's output and the listener's input both go, each told in its own words and in
        // no set order: the listening ends with the input's.
        QVERIFY2(waitForPane(QStringLiteral("(line) stopped answering: it was removed, or the sound server ended.")),
                 qPrintable(pane()));
        QVERIFY2(waitForPane(QStringLiteral("(linein) stopped answering: it was removed, or the sound server ended.")),
                 qPrintable(pane()));
        QVERIFY(!sound()->cmdListen->isChecked());
        QCOMPARE(shown(sound()->cmdListen), QStringLiteral("Listen"));
        QVERIFY(!sound()->txtTalk->isEnabled());
        // The device lists follow the server: it took its devices with it.
        QVERIFY(QTest::qWaitFor([&] { return sound()->cboOutputDevice->count() == 1; }, 15000));
        QCOMPARE(sound()->cboInputDevice->count(), 1);
        m_form->txtOutputFileName->setText(MakeWav(QStringLiteral("HI")));
        QTest::mouseClick(sound()->cmdPlay, Qt::LeftButton);
        QVERIFY2(waitForPane(QStringLiteral("No sound device was found: is the sound server running?")),
                 qPrintable(pane()));
        QCOMPARE(shown(sound()->cmdPlay), QStringLiteral("Play"));
    }
};

QTEST_MAIN(SoundWindowTest)
#include "SoundWindowTest.moc"
