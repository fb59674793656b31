// The main window: the text to convert, the output file, the diagnostic pane and the buttons and
// menus that start a conversion, choose the file and end the program.
#pragma once

#include "conversion/ConversionEngine.h"
#include "gui/layout/MainWindowLayout.h"
#include "gui/layout/MainWindowTwips.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class ConversionJob;
class SoundWindow;
class TtyRecordingJob;
struct TtyReading;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // (Re)sets every caption from the message table, and the output file name to its default.
    // A language switch calls it by the window's object name, "frmMain" + "_Auto_Init".
    Q_INVOKABLE void frmMain_Auto_Init();

    // Start-up, run on the hidden window before it is first shown. False when the program was to
    // end instead (only seen when ending the process is answered by a test).
    bool Form_Load();

    // Appends one line to the diagnostic pane.
    void DiagOutput(const QString &line);

    // Puts the bytes of the WAV file on the clipboard as wave audio.
    void myCopyWavToClipboard(const QString &fileName);

    // The outer rectangle in twips, as the settings store it and the layout rules see it.
    float FormLeft() const;
    float FormTop() const;
    float FormWidth() const;
    float FormHeight() const;
    void SetFormLeft(float twips);
    void SetFormTop(float twips);
    void SetFormWidth(float twips);
    void SetFormHeight(float twips);

    // The output file the conversion writes by default: TTYOutput.wav in the user's home folder.
    static QString DefaultOutputFileName();

    // The controls, by their names.
    QGroupBox *frameFileName = nullptr;
    QLineEdit *txtOutputFileName = nullptr;
    QPushButton *cmdBrowse = nullptr;
    QComboBox *cboOutputFormat = nullptr;
    QGroupBox *frameTextInput = nullptr;
    QPlainTextEdit *txtInputText = nullptr;
    QGroupBox *frameDiagnosticOutput = nullptr;
    QPlainTextEdit *txtDiag = nullptr;
    QPushButton *cmdConstructWavFromString = nullptr;
    QPushButton *cmdExit = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuOpenRecording = nullptr;
    QAction *mnuPlaySound = nullptr;
    QAction *mnuSound = nullptr; // opens the sound window
    QAction *mnuExit = nullptr;
    QMenu *mainHelp = nullptr;
    QAction *mnuHelp = nullptr;
    QAction *seperator = nullptr;
    QAction *mnuAbout = nullptr;
    QAction *mnuCheckForUpdatedVersion = nullptr;

    // Reads the TTY recording `fileName` into the diagnostic pane, on a thread of its own, with a
    // progress window that can stop it. False while another reading is still running.
    bool ReadRecording(const QString &fileName);
    // The progress window of the reading that runs, or null.
    QProgressDialog *ReadingProgress() const { return m_readingProgress; }
    bool Reading() const;
    // Stops the reading that runs, if any, and waits for its thread: the program can end after.
    void StopReading();

    // A conversion runs on a thread of its own, the window answering meanwhile.
    bool Converting() const;

    // Play, listen and talk: a window of its own, so the designed layout of this one stays as it is.
    SoundWindow *Sound() const { return m_sound; }

    // The joiner command of the last conversion.
    const JoinerCommand &JoinerCommandOfLastConversion() const { return m_conversion.Command(); }

public slots:
    void cmdConstructWavFromString_Click();
    void cmdBrowse_Click();
    // A format chosen in the file frame: the next conversions write it, and it is remembered.
    void cboOutputFormat_Click(int index);
    void cmdExit_Click();
    void mnuExit_Click();
    void mnuOpenRecording_Click();
    void mnuPlaySound_Click();
    void mnuSound_Click();
    // The Help menu: the help window, the About window and the version check hang off these.
    void mnuHelp_Click();
    void mnuAbout_Click();
    void mnuCheckForUpdatedVersion_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Resize();
    void applyLayout(const MainWindowLayout &layout);
    // Fills the format choice in the loaded language, the conversion's format chosen.
    void showOutputFormats();
    DesktopTwips desktop() const;
    double dotsPerInch() const;
    // The mapping between this widget's pixels and the outer twips, with the menu bar as it is now.
    MainWindowTwips twipsMapping() const;

    void appendToPane(const QString &text);
    // A line from the sound window.
    void soundLine(const QString &line);
    void conversionFinished(bool written, const ConversionEngine &engine, const QString &outputFileName);
    void recordingHeard(const QString &piece);
    void recordingRead(const TtyReading &reading, const QString &fileName);
    // Where File, Open starts: where the user last opened a recording or chose the output file,
    // else the output file's folder, else the home folder.
    QString openFolder() const;
    // Shown, restored from minimised, raised and active: what a second start asks for.
    void comeToTheFront();
    // While a recording is read or a conversion runs, nothing else that writes the pane may start.
    void enableWhatWorkExcludes(bool enabled);

    ConversionEngine m_conversion;
    ConversionJob *m_conversionJob = nullptr;
    TtyRecordingJob *m_readingJob = nullptr;
    QProgressDialog *m_readingProgress = nullptr;
    QString m_lastFolder;               // of the file the user last opened or chose to save
    bool m_heardCarriageReturn = false; // the last text heard ended in a carriage return
    QLabel *m_formatLabel = nullptr;    // names the format choice, never shown
    QStringList m_outcome;              // the pane's lines since the last empty one, but the echoes
    MainWindowLayout m_layout = MainWindowLayout::Designed();
    bool m_inResize = false;
    double m_fontScale = 1; // of the font the layout was last placed for
    SoundWindow *m_sound = nullptr;
};
