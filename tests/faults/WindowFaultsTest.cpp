// The window program on a failing machine: a settings file it cannot read or write or that holds
// garbage, a read-only program folder, an output folder removed between two conversions, knotwell
// killed during a conversion, a 200 MB file for the clipboard. Each time a clear message in the
// pane or a box, the program goes on, and nothing is lost.
#include "Unprivileged.h"
#include "WindowConversionTest.h"

#include "gui/MainWindow.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/ProcessEnd.h"
#include "gui/Program.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kComplete = QStringLiteral("Converstion from text to TTY WAV file complete");
const QString kConversionTail = QStringLiteral(") in procedure cmdConstructWavFromString_Click of Form frmMain");

QString storeFile()
{
    const QString application = ExecutableBaseName();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, application, application).fileName();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void setMode(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QByteArray clipboardWave()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr ? data->data(QStringLiteral("audio/wav")) : QByteArray();
}

// Kills every knotwell that is a child of this process once it has stopped itself (the preloaded
// fault shim stops it at a chosen moment of its join), so the kill lands there on any machine.
class KnotwellKiller {
public:
    KnotwellKiller()
        : m_thread([this] { run(); })
    {
    }
    ~KnotwellKiller()
    {
        m_stop = true;
        m_thread.join();
    }
    int kills() const { return m_kills; }

private:
    void run()
    {
        const QString parent = QString::number(::getpid());
        while (!m_stop) {
            for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                const QByteArray stat = readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
                // "pid (comm) state ppid ..."
                const qsizetype close = stat.lastIndexOf(')');
                if (close < 0 || !stat.contains("(knotwell)"))
                    continue;
                // "... state ppid ...", a stopped process's state being T.
                const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
                if (fields.size() > 1 && fields[0] == "T" && fields[1] == parent.toLatin1()
                    && ::kill(pid.toInt(), SIGKILL) == 0)
                    ++m_kills;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_kills{0};
    std::thread m_thread;
};

} // namespace

class WindowFaultsTest : public WindowConversionTest {
    Q_OBJECT

    // A conversion that must work: the program went on after whatever happened before.
    void expectAWorkingConversion()
    {
        const QString wav = output(QStringLiteral("afterwards.wav"));
        QFile::remove(wav);
        m_form->txtDiag->clear();
        convert(QStringLiteral("ok"), wav);
        QVERIFY2(pane().contains(kComplete), qPrintable(pane()));
        QCOMPARE(DecodeTty(wav), QStringLiteral("OK"));
        QCOMPARE(clipboardWave(), readBytes(wav));
    }

    // Every box is an error box of the settings routines.
    void expectOnlySettingsBoxes(const QString &procedure)
    {
        for (const platform::MessageBoxCall &box : m_boxes) {
            QVERIFY2(box.text.startsWith(QStringLiteral("(error):")), qPrintable(box.text));
            QVERIFY2(box.text.endsWith(QStringLiteral(") in procedure %1 of Module Module1").arg(procedure)),
                     qPrintable(box.text));
            QCOMPARE(box.buttons, platform::MbOkOnly);
        }
    }

private slots:
    void initTestCase() { answerTheSeams(); }

    void init()
    {
        QDir(QFileInfo(storeFile()).absolutePath()).removeRecursively();
        openTheWindow();
        Program::SetWindow(m_form.get());
    }

    void cleanup()
    {
        Program::SetWindow(nullptr);
        m_form.reset();
        setMode(m_folder->path(), 0700);
        m_folder.reset();
        const QString folder = QFileInfo(storeFile()).absolutePath();
        if (QFileInfo::exists(folder))
            setMode(folder, 0700);
    }

    void settingsFileThatCannotBeUsed_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<bool>("readable");
        QTest::newRow("unreadable") << 0000 << 0700 << false;
        QTest::newRow("read-only") << 0444 << 0700 << true;
        QTest::newRow("in a read-only folder") << 0600 << 0500 << true;
    }

    // Loading and saving report each failing step in a box and go on; the file keeps its content
    // and its protection.
    void settingsFileThatCannotBeUsed()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(bool, readable);
        const QByteArray content = "[Settings]\nFormLeft=1500\nFormTop=900\nFormWidth=7000\nFormHeight=6000\n"
                                   "EXEPath=/somewhere\n\n[Mine]\nkeep=this\n";
        const QString file = storeFile();
        writeBytes(file, content);
        setMode(file, static_cast<mode_t>(fileMode));
        setMode(QFileInfo(file).absolutePath(), static_cast<mode_t>(folderMode));

        Program::LoadSettings();
        expectOnlySettingsBoxes(QStringLiteral("LoadSettings"));
        QCOMPARE(m_boxes.size(), readable ? 0 : 4);
        if (readable) {
            QCOMPARE(m_form->FormLeft(), 1500.0f);
            QCOMPARE(m_form->FormHeight(), 6000.0f);
        }
        m_boxes.clear();
        Program::SaveSettings();
        expectOnlySettingsBoxes(QStringLiteral("SaveSettings"));
        // Unread, the window has no place of its own yet, so only its size and folder are saved.
        QCOMPARE(m_boxes.size(), readable ? 5 : 3);
        for (const platform::MessageBoxCall &box : m_boxes)
            QVERIFY2(box.text.contains(file), qPrintable(box.text));

        setMode(QFileInfo(file).absolutePath(), 0700);
        QCOMPARE(modeOf(file), static_cast<mode_t>(fileMode));
        setMode(file, 0600);
        QCOMPARE(readBytes(file), content);
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QFileInfo(file).fileName()});
        m_boxes.clear();
        expectAWorkingConversion();
        QCOMPARE(m_boxes.size(), 0);
    }

    // A format chosen while the settings cannot be written: one box says why, the file keeps its
    // content, and the choice still holds for the conversions of this run.
    void aFormatChoiceThatCannotBeStored()
    {
        const QByteArray content = "[Settings]\nOutputFormat=pcm16-8000\n";
        const QString file = storeFile();
        writeBytes(file, content);
        setMode(file, 0444);

        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QTest::keyClick(m_form->cboOutputFormat, Qt::Key_Down);
        QCOMPARE(m_form->cboOutputFormat->currentText(), QStringLiteral("8000 Hz mu-law"));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].text.startsWith(QStringLiteral("(error):")), qPrintable(m_boxes[0].text));
        QVERIFY2(m_boxes[0].text.contains(file), qPrintable(m_boxes[0].text));
        QVERIFY2(m_boxes[0].text.endsWith(QStringLiteral(") in procedure cboOutputFormat_Click of Form frmMain")),
                 qPrintable(m_boxes[0].text));
        setMode(file, 0600);
        QCOMPARE(readBytes(file), content);

        const QString wav = output(QStringLiteral("unstored.wav"));
        convert(QStringLiteral("ok"), wav);
        QVERIFY2(pane().contains(QStringLiteral("\n8000 Hz mu-law, ")), qPrintable(pane()));
        QCOMPARE(DecodeTty(wav), QStringLiteral("OK"));
    }

    // Garbage in the settings file: whatever cannot be read as a number is reported, the program
    // goes on, and the next save leaves a file that loads without a box.
    void settingsFileFullOfGarbage()
    {
        static const char head[] = "\x7f"
                                   "ELF\x02\x01\x01\x00\x00\x00[Settings\n=\n[[Settings]]\nFormLeft\n";
        QByteArray garbage(head, sizeof head - 1);
        for (int i = 0; i < 4096; ++i)
            garbage += static_cast<char>((i * 7919) % 256);
        garbage += "\n[Settings]\nFormWidth=\xff\xfe\nFormHeight=1e999999\n";
        writeBytes(storeFile(), garbage);

        Program::LoadSettings();
        expectOnlySettingsBoxes(QStringLiteral("LoadSettings"));
        m_boxes.clear();
        Program::SaveSettings();
        expectOnlySettingsBoxes(QStringLiteral("SaveSettings"));
        m_boxes.clear();

        const float left = m_form->FormLeft();
        Program::LoadSettings();
        QCOMPARE(m_boxes.size(), 0);
        QCOMPARE(m_form->FormLeft(), left);
        expectAWorkingConversion();
    }

    // The program folder is only read from: with it read-only, conversions into the user's files
    // work, and a bare output name, which would land in that folder, is refused before anything starts.
    void readOnlyProgramFolder()
    {
        setMode(m_folder->path(), 0555);
        expectAWorkingConversion();

        m_form->txtDiag->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
        convert(QStringLiteral("hi"), QStringLiteral("bare.wav"));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].text.startsWith(QStringLiteral("The program folder cannot take the WAV output:\n")),
                 qPrintable(m_boxes[0].text));
        QCOMPARE(pane(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
        QVERIFY(!QFile::exists(m_folder->file(QStringLiteral("bare.wav"))));
        m_boxes.clear();
        expectAWorkingConversion();
    }

    // A file that cannot be replaced as a whole (its folder takes no new file) is refused before
    // anything changes: it keeps its bytes and its read-only mode, from the window as from the
    // converter, and knotwell is not started.
    void aReadOnlyFileInAClosedFolderIsRefusedUnchanged()
    {
        const QString folder = output(QStringLiteral("closed"));
        QVERIFY(QDir().mkpath(folder));
        const QString wav = folder + QStringLiteral("/k.wav");
        convert(QStringLiteral("old text"), wav);
        QVERIFY2(pane().contains(kComplete), qPrintable(pane()));
        const QByteArray before = readBytes(wav);
        setMode(wav, 0444);
        setMode(folder, 0555);
        QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
        const QString refusal = QStringLiteral("(error):13 (cannot replace ") + wav
            + QStringLiteral(" safely: its folder is not writable") + kConversionTail;

        m_form->txtDiag->clear();
        convert(QStringLiteral("new text"), wav);
        QCOMPARE(pane(),
                 QStringLiteral("Original String=NEW TEXT\n") + refusal + QStringLiteral("\nNew Text=NEW TEXT\n\n"));
        QCOMPARE(m_form->JoinerCommandOfLastConversion().Arguments().last(), wav);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
        QCOMPARE(modeOf(wav), mode_t(0444));
        QCOMPARE(readBytes(wav), before);

        QProcess converter;
        converter.start(BuiltProgramFolder() + QStringLiteral("/quillsong-convert"),
                        {QStringLiteral("-o"), wav, QStringLiteral("NEW TEXT")});
        QVERIFY(converter.waitForFinished(120000));
        const QString said = QString::fromUtf8(converter.readAllStandardError());
        QCOMPARE(converter.exitCode(), 1);
        QVERIFY2(said.contains(refusal + QLatin1Char('\n')), qPrintable(said));
        QCOMPARE(modeOf(wav), mode_t(0444));
        QCOMPARE(readBytes(wav), before);
        setMode(folder, 0700);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("k.wav")});
    }

    // The folder of the output file goes away between two conversions: the second one says so in
    // the pane and leaves the clipboard with the first one's sound.
    void outputFolderRemovedBetweenConversions()
    {
        const QString folder = output(QStringLiteral("going"));
        QVERIFY(QDir().mkpath(folder));
        const QString wav = folder + QStringLiteral("/out.wav");
        convert(QStringLiteral("first"), wav);
        QVERIFY(pane().contains(kComplete));
        const QByteArray first = readBytes(wav);
        QCOMPARE(clipboardWave(), first);

        QVERIFY(QDir(folder).removeRecursively());
        m_form->txtDiag->clear();
        convert(QStringLiteral("second"), wav);
        QVERIFY2(pane().contains(QStringLiteral("unable to create file: ") + wav), qPrintable(pane()));
        QVERIFY(pane().contains(kConversionTail));
        QVERIFY(!pane().contains(kComplete));
        QCOMPARE(clipboardWave(), first);
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(m_boxes.size(), 0);

        QVERIFY(QDir().mkpath(folder));
        m_form->txtDiag->clear();
        convert(QStringLiteral("third"), wav);
        QVERIFY(pane().contains(kComplete));
        QCOMPARE(DecodeTty(wav), QStringLiteral("THIRD"));
    }

    // knotwell is killed while it joins: the pane names the signal, nothing reaches the clipboard,
    // and the next conversion works.
    void knotwellKilledDuringAConversion()
    {
        const QString wav = output(QStringLiteral("killed.wav"));
        QString text;
        for (int i = 0; i < 300; ++i)
            text += QStringLiteral("the quick brown fox 123 ");
        {
            // knotwell stops where it opens the first figure's prompt, in the middle of the join.
            const QByteArray shim = qgetenv("QUILLSONG_OPEN_FAULTS_SHIM");
            QVERIFY(!shim.isEmpty());
            const QByteArray asan = qgetenv("ASAN_OPTIONS");
            const auto restore = qScopeGuard([&] {
                qunsetenv("LD_PRELOAD");
                qunsetenv("QUILLSONG_STOP_WHEN_OPENING");
                if (asan.isNull())
                    qunsetenv("ASAN_OPTIONS");
                else
                    qputenv("ASAN_OPTIONS", asan);
            });
            qputenv("LD_PRELOAD", shim);
            qputenv("QUILLSONG_STOP_WHEN_OPENING", "1.wav");
            // The shim is not instrumented; a sanitizer runtime would otherwise insist on coming first.
            qputenv("ASAN_OPTIONS", (asan.isEmpty() ? QByteArray() : asan + ':') + "verify_asan_link_order=0");
            KnotwellKiller killer;
            convert(text, wav);
            QCOMPARE(killer.kills(), 1);
        }
        const QStringList lines = pane().split(QLatin1Char('\n'));
        const QStringList errors = lines.filter(QStringLiteral("(error):"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("(error):137 (knotwell was ended by signal 9")),
                 qPrintable(errors[0]));
        QVERIFY(errors[0].endsWith(kConversionTail));
        QVERIFY(!pane().contains(kComplete));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("what was there before"));
        QCOMPARE(m_boxes.size(), 0);
        expectAWorkingConversion();
    }

    // 200 MB for the clipboard: every byte arrives, and the program goes on.
    void clipboardTakesA200MegabyteFile()
    {
        const QString big = output(QStringLiteral("big.wav"));
        constexpr qint64 kSize = 200LL * 1024 * 1024;
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A WAV header in front of 200 MB, written for real so the read takes its full time.
            const QByteArray block(1 << 20, '\x11');
            QByteArray first = block;
            first.replace(0, 4, "RIFF");
            QCOMPARE(file.write(first), qint64(first.size()));
            for (qint64 written = first.size(); written < kSize; written += block.size())
                QCOMPARE(file.write(block), qint64(block.size()));
        }
        m_form->myCopyWavToClipboard(big);
        QCOMPARE(m_boxes.size(), 0);
        const QByteArray wave = clipboardWave();
        QCOMPARE(wave.size(), kSize);
        QVERIFY(wave.startsWith("RIFF"));
        QCOMPARE(wave.count('\x11'), kSize - 4);
        QVERIFY(QFile::remove(big));
        expectAWorkingConversion();
    }
};

int main(int argc, char **argv)
{
    if (!BecomeUnprivileged())
        return 1;
    QApplication app(argc, argv);
    WindowFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowFaultsTest.moc"
