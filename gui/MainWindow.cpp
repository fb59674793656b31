#include "gui/MainWindow.h"

#include "gui/SoundWindow.h"

#include "gui/AboutWindow.h"
#include "gui/AccessibleRoles.h"
#include "gui/KeyboardAccess.h"
#include "gui/ScreenReader.h"
#include "gui/ConversionJob.h"
#include "gui/HelpWindow.h"
#include "gui/TtyRecordingJob.h"
#include "gui/UpdateCheck.h"

#include "platform/ErrorText.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "gui/platform/FileDialog.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/ProcessEnd.h"
#include "gui/platform/RemoteSession.h"
#include "gui/platform/RunningInstance.h"
#include "platform/ProcessPriority.h"
#include "gui/Program.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBlock>

#include <algorithm>

using namespace MessageIds;

namespace {

constexpr int kCaptionSpare = 8; // pixels a caption keeps beyond its text, for another font

QString clipboardErrorTail()
{
    return QStringLiteral(") in procedure myCopyWavToClipboard of Form frmMain");
}

// Every sound file libsndfile reads, for the Open dialogs.
QString soundFilesFilter()
{
    return myLoadResString(MessageIds::resSoundFilesFilter)
        + QStringLiteral(
               " (*.wav *.WAV *.au *.snd *.aif *.aiff *.aifc *.flac *.ogg *.oga *.caf *.w64 *.rf64 *.voc *.raw)");
}

QPlainTextEdit *newMultiLineBox(QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    ShowFocusFrame(box);
    return box;
}

// No button is the window's default: Enter presses the focused button and no other.
QPushButton *newButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    EnterPresses(button);
    return button;
}

// The pane's lines that only repeat what was asked: not part of what came of it.
bool echoesTheRequest(const QString &line)
{
    for (qint32 label : {resOriginalString, resNewText, resRecordingLabel}) {
        if (line.startsWith(myLoadResString(label)))
            return true;
    }
    return false;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("frmMain"));
    m_fontScale = TwipScaleForFont(QFontInfo(font()).pointSizeF());
    auto *client = new QWidget(this);
    setCentralWidget(client);

    frameFileName = new QGroupBox(client);
    txtOutputFileName = new QLineEdit(frameFileName);
    txtOutputFileName->setReadOnly(true);
    cmdBrowse = newButton(frameFileName);
    // Made after the name box, so that it lies over the box's right end.
    cboOutputFormat = new QComboBox(frameFileName);
    cboOutputFormat->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SelectCurrentEntry(cboOutputFormat);
    // The choice has no caption of its own in the designed frame; a label that is never shown
    // names it for a screen reader, as the sound window's labels name its lists.
    m_formatLabel = new QLabel(frameFileName);
    m_formatLabel->setBuddy(cboOutputFormat);
    m_formatLabel->hide();

    frameTextInput = new QGroupBox(client);
    txtInputText = newMultiLineBox(frameTextInput);

    frameDiagnosticOutput = new QGroupBox(client);
    txtDiag = newMultiLineBox(frameDiagnosticOutput);
    txtDiag->setReadOnly(true);
    txtDiag->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtDiag->setFocusPolicy(Qt::StrongFocus);

    cmdConstructWavFromString = newButton(client);
    cmdExit = newButton(client);

    mnuFile = menuBar()->addMenu(QString());
    mnuOpenRecording = mnuFile->addAction(QString());
    mnuPlaySound = mnuFile->addAction(QString());
    mnuPlaySound->setObjectName(QStringLiteral("mnuPlaySound"));
    mnuExit = mnuFile->addAction(QString());
    mainHelp = menuBar()->addMenu(QString());
    mnuHelp = mainHelp->addAction(QString());
    seperator = mainHelp->addSeparator();
    mnuAbout = mainHelp->addAction(QString());
    mnuCheckForUpdatedVersion = mainHelp->addAction(QString());
    mnuSound = new QAction(this);
    mnuSound->setObjectName(QStringLiteral("mnuSound"));
    menuBar()->insertAction(mainHelp->menuAction(), mnuSound);
    mnuOpenRecording->setShortcut(QKeySequence::Open);
    mnuHelp->setShortcut(QKeySequence::HelpContents);
    // F10 opens the menu bar's first menu, as on the other desktops' windows.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        menuBar()->setFocus(Qt::MenuBarFocusReason);
        menuBar()->setActiveAction(mnuFile->menuAction());
    });

    const std::pair<QObject *, const char *> names[] = {
        {frameFileName, "frameFileName"},
        {txtOutputFileName, "txtOutputFileName"},
        {cmdBrowse, "cmdBrowse"},
        {cboOutputFormat, "cboOutputFormat"},
        {frameTextInput, "frameTextInput"},
        {txtInputText, "txtInputText"},
        {frameDiagnosticOutput, "frameDiagnosticOutput"},
        {txtDiag, "txtDiag"},
        {cmdConstructWavFromString, "cmdConstructWavFromString"},
        {cmdExit, "cmdExit"},
        {mnuFile, "mnuFile"},
        {mnuOpenRecording, "mnuOpenRecording"},
        {mnuExit, "mnuExit"},
        {mainHelp, "mainHelp"},
        {mnuHelp, "mnuHelp"},
        {seperator, "seperator"},
        {mnuAbout, "mnuAbout"},
        {mnuCheckForUpdatedVersion, "mnuCheckForUpdatedVersion"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1StringView(name));

    connect(cmdConstructWavFromString, &QPushButton::clicked, this, &MainWindow::cmdConstructWavFromString_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &MainWindow::cmdBrowse_Click);
    connect(cboOutputFormat, &QComboBox::activated, this, &MainWindow::cboOutputFormat_Click);
    connect(cmdExit, &QPushButton::clicked, this, &MainWindow::cmdExit_Click);
    connect(mnuExit, &QAction::triggered, this, &MainWindow::mnuExit_Click);
    connect(mnuOpenRecording, &QAction::triggered, this, &MainWindow::mnuOpenRecording_Click);
    connect(mnuPlaySound, &QAction::triggered, this, &MainWindow::mnuPlaySound_Click);
    connect(mnuSound, &QAction::triggered, this, &MainWindow::mnuSound_Click);
    m_sound = new SoundWindow({[this](const QString &line) { soundLine(line); },
                               [this](const QString &piece) { recordingHeard(piece); },
                               [this] { return txtOutputFileName->text(); }},
                              this);
    connect(mnuHelp, &QAction::triggered, this, &MainWindow::mnuHelp_Click);
    connect(mnuAbout, &QAction::triggered, this, &MainWindow::mnuAbout_Click);
    connect(mnuCheckForUpdatedVersion, &QAction::triggered, this, &MainWindow::mnuCheckForUpdatedVersion_Click);

    setTabOrder(cmdBrowse, txtInputText);
    setTabOrder(txtInputText, cmdConstructWavFromString);
    setTabOrder(cmdConstructWavFromString, cmdExit);
    setTabOrder(cmdExit, txtOutputFileName);
    setTabOrder(txtOutputFileName, txtDiag);
    setTabOrder(txtOutputFileName, cboOutputFormat);

    applyLayout(m_layout);
    resize(twipsMapping().FirstStartSize());
    cmdBrowse->setFocus();

    if (Program::Window() == nullptr)
        Program::SetWindow(this);
}

MainWindow::~MainWindow()
{
    m_sound->StopAll();
    // Its lines must not be posted to a window that is going.
    if (m_conversionJob != nullptr)
        m_conversionJob->Wait();
    if (Program::Window() == this)
        Program::SetWindow(nullptr);
}

void MainWindow::frmMain_Auto_Init()
{
    // Captions change the menu bar's height; the window keeps its outer size and so its client area.
    const float outerHeight = FormHeight();
    setWindowTitle(myLoadResString(resAppTitle));
    frameDiagnosticOutput->setTitle(myLoadResString(resDiagnosticOutput));
    frameTextInput->setTitle(myLoadResString(resTextToConvert));
    cmdConstructWavFromString->setText(myLoadResString(resCreateWavFile));
    frameFileName->setTitle(myLoadResString(resOutputFileName));
    txtOutputFileName->setText(DefaultOutputFileName());
    cmdBrowse->setText(myLoadResString(resBrowse));
    showOutputFormats();
    cmdExit->setText(myLoadResString(resExitButton));
    // The menu bar's access keys share the window with the buttons' own; each menu's items are a
    // set of their own.
    const QStringList bar =
        WithAccessKeys({myLoadResString(resBrowse), myLoadResString(resCreateWavFile), myLoadResString(resExitButton),
                        myLoadResString(resFileMenu), myLoadResString(resSoundWindow), myLoadResString(resHelp)});
    mnuFile->setTitle(bar.at(3));
    mnuSound->setText(bar.at(4));
    mainHelp->setTitle(bar.at(5));
    const QStringList file = WithAccessKeys(
        {myLoadResString(resOpenRecordingMenu), myLoadResString(resPlaySoundMenu), myLoadResString(resExitMenu)});
    mnuOpenRecording->setText(file.at(0));
    mnuPlaySound->setText(file.at(1));
    mnuExit->setText(file.at(2));
    const QStringList help =
        WithAccessKeys({myLoadResString(resHelp), myLoadResString(resAbout), myLoadResString(resCheckForUpdate)});
    mnuHelp->setText(help.at(0));
    mnuAbout->setText(help.at(1));
    mnuCheckForUpdatedVersion->setText(help.at(2));
    m_sound->Retranslate();
    if (windowState() == Qt::WindowNoState && FormHeight() != outerHeight)
        SetFormHeight(outerHeight);
}

QString MainWindow::DefaultOutputFileName()
{
    return QDir::homePath() + QStringLiteral("/TTYOutput.wav");
}

bool MainWindow::Form_Load()
{
    frmMain_Auto_Init();
    if (platform::IsAnotherInstanceRunning(ExecutableBaseName())) {
        platform::EndProcess(0);
        return false;
    }
    platform::WhenStartedAgain([this] { comeToTheFront(); });
    SetOwnPriority(BELOW_NORMAL_PRIORITY_CLASS);
    if (platform::IsRemoteSession()) {
        platform::ShowMessageBox({myLoadResString(resRemoteSessionRefused), QString(), platform::MbOkOnly}, this);
        Program::ExitProgram();
        return false;
    }
    Program::LoadSettings();
    m_conversion.SetOutputFormat(StoredOutputFormat(ExecutableBaseName()));
    showOutputFormats();
    // What the stored geometry gives is what the window will show and what is stored at once.
    Form_Resize();
    Program::SaveSettings();
    return true;
}

void MainWindow::comeToTheFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::DiagOutput(const QString &line)
{
    appendToPane(line + QLatin1Char('\n'));
    // A conversion and a reading end with an empty line: what came of it is told where the user
    // is, without the lines that repeat the request.
    if (!line.isEmpty()) {
        if (!echoesTheRequest(line))
            m_outcome.append(line);
        return;
    }
    if (!m_outcome.isEmpty())
        AnnounceToScreenReader(m_outcome.join(QLatin1Char(' ')));
    m_outcome.clear();
}

void MainWindow::appendToPane(const QString &text)
{
    // Appending at the end is the same text as setting the whole text anew, without copying it.
    QTextCursor end = txtDiag->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    txtDiag->setTextCursor(end);
    txtDiag->ensureCursorVisible();
}

void MainWindow::soundLine(const QString &line)
{
    // A message of the sound window stands on a line of its own, also after heard text.
    if (!txtDiag->document()->lastBlock().text().isEmpty())
        appendToPane(QStringLiteral("\n"));
    appendToPane(line + QLatin1Char('\n'));
}

void MainWindow::cmdConstructWavFromString_Click()
{
    if (Reading() || Converting())
        return;
    const auto prepared = ConversionEngine::Prepare(WithTypedLineBreaks(txtInputText->toPlainText()));
    if (const TextRefusal *refusal = std::get_if<TextRefusal>(&prepared)) {
        platform::ShowMessageBox({ConversionEngine::RefusalMessage(*refusal), QString(), platform::MbOkOnly}, this);
        return;
    }
    if (const QString refusal = ConversionEngine::OutputRefusal(txtOutputFileName->text(), ProgramFolder());
        !refusal.isEmpty()) {
        platform::ShowMessageBox({refusal, QString(), platform::MbOkOnly}, this);
        return;
    }

    txtDiag->clear();
    m_outcome.clear();
    if (m_conversionJob == nullptr) {
        m_conversionJob = new ConversionJob(this);
        connect(m_conversionJob, &ConversionJob::line, this, &MainWindow::DiagOutput);
        connect(m_conversionJob, &ConversionJob::finished, this, &MainWindow::conversionFinished);
    }
    // The window stays drawn and answers while knotwell runs; nothing else that writes the pane
    // may start meanwhile. The file named now is the one handed on at the end.
    enableWhatWorkExcludes(false);
    m_conversionJob->Start(m_conversion, std::get<PreparedText>(prepared), txtOutputFileName->text(), ProgramFolder(),
                           LoadConversionTexts());
}

void MainWindow::conversionFinished(bool written, const ConversionEngine &engine, const QString &outputFileName)
{
    // The command and read-back of this conversion; the format chosen meanwhile stays chosen.
    const OutputFormat chosen = m_conversion.Format();
    m_conversion = engine;
    m_conversion.SetOutputFormat(chosen);
    // A relative name is the program folder's, as for knotwell.
    if (written)
        myCopyWavToClipboard(QDir(ProgramFolder()).absoluteFilePath(outputFileName));
    enableWhatWorkExcludes(true);
}

bool MainWindow::Converting() const
{
    return m_conversionJob != nullptr && m_conversionJob->Running();
}

void MainWindow::showOutputFormats()
{
    cboOutputFormat->clear();
    for (const OutputFormat &format : kOutputFormats) {
        cboOutputFormat->addItem(format.Description(), format.Key());
        if (format == m_conversion.Format())
            cboOutputFormat->setCurrentIndex(cboOutputFormat->count() - 1);
    }
    cboOutputFormat->setToolTip(myLoadResString(resOutputFormat));
    cboOutputFormat->setAccessibleName(myLoadResString(resOutputFormat));
    // The tooltip would otherwise be read a second time as the description.
    cboOutputFormat->setAccessibleDescription(QStringLiteral(" "));
    m_formatLabel->setText(myLoadResString(resOutputFormat));
    m_formatLabel->resize(m_formatLabel->sizeHint() + QSize(kCaptionSpare, 0));
    // Wide enough for the longest name in this language, where the window leaves room for it.
    m_layout.formatChoiceWidth =
        std::max(kFormatChoiceWidth, TwipsFromPixels(cboOutputFormat->sizeHint().width(), dotsPerInch()));
    PlaceFormatChoice(m_layout);
    applyLayout(m_layout);
}

void MainWindow::cboOutputFormat_Click(int index)
{
    const std::optional<OutputFormat> format = OutputFormat::FromKey(cboOutputFormat->itemData(index).toString());
    if (!format || *format == m_conversion.Format())
        return;
    m_conversion.SetOutputFormat(*format);
    SettingsError error;
    if (!StoreOutputFormat(ExecutableBaseName(), *format, &error))
        platform::ShowMessageBox(
            {ComposeErrorText(myLoadResString(resErrorPrefix), error.number, error.description,
                              QStringLiteral(") in procedure cboOutputFormat_Click of Form frmMain")),
             QString(), platform::MbOkOnly},
            this);
}

void MainWindow::myCopyWavToClipboard(const QString &fileName)
{
    QByteArray bytes;
    QFile file(fileName);
    // A file that is not there is created empty, and the clipboard then gets an empty block.
    const bool opened = file.exists() ? file.open(QIODevice::ReadOnly) : file.open(QIODevice::ReadWrite);
    if (!opened) {
        platform::ShowMessageBox(
            {ComposeErrorText(myLoadResString(resErrorPrefix), kPathFileAccessError,
                              file.errorString() + QStringLiteral(": ") + fileName, clipboardErrorTail()),
             QString(), platform::MbOkOnly},
            this);
    } else {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            platform::ShowMessageBox(
                {ComposeErrorText(myLoadResString(resErrorPrefix), kPathFileAccessError,
                                  file.errorString() + QStringLiteral(": ") + fileName, clipboardErrorTail()),
                 QString(), platform::MbOkOnly},
                this);
        file.close();
    }

    auto *wave = new QMimeData;
    wave->setData(QStringLiteral("audio/wav"), bytes);
    wave->setData(QStringLiteral("audio/x-wav"), bytes);
    QGuiApplication::clipboard()->setMimeData(wave);
}

void MainWindow::cmdBrowse_Click()
{
    const QString previous = txtOutputFileName->text();
    platform::SaveFileRequest request;
    request.defaultSuffix = QStringLiteral("WAV");
    request.proposedFileName = previous;
    request.title = myLoadResString(resSelectOutputFileTitle);
    const std::optional<QString> chosen = platform::GetSaveFileName(request, this);
    // The program's own files are never offered as output: the previous name stays.
    const QString refusal = chosen ? ConversionEngine::OutputRefusal(*chosen, ProgramFolder()) : QString();
    if (!refusal.isEmpty())
        platform::ShowMessageBox({refusal, QString(), platform::MbOkOnly}, this);
    txtOutputFileName->setText(chosen && refusal.isEmpty() ? *chosen : previous);
    if (chosen && refusal.isEmpty())
        m_lastFolder = QFileInfo(*chosen).absolutePath();
}

void MainWindow::cmdExit_Click()
{
    Program::ExitProgram();
}

void MainWindow::mnuExit_Click()
{
    Program::ExitProgram();
}

void MainWindow::mnuSound_Click()
{
    m_sound->show();
    m_sound->raise();
    m_sound->activateWindow();
}

void MainWindow::mnuPlaySound_Click()
{
    platform::OpenFileRequest request;
    request.title = myLoadResString(resPlaySoundTitle);
    request.nameFilter = soundFilesFilter();
    request.folder = openFolder();
    const std::optional<QString> file = platform::GetOpenFileName(request, this);
    if (!file)
        return;
    m_lastFolder = QFileInfo(*file).absolutePath();
    mnuSound_Click();
    m_sound->PlayFile(*file);
}

void MainWindow::mnuOpenRecording_Click()
{
    if (Reading() || Converting())
        return;
    platform::OpenFileRequest request;
    request.title = myLoadResString(resOpenRecordingTitle);
    request.nameFilter = soundFilesFilter();
    request.folder = openFolder();
    if (const std::optional<QString> chosen = platform::GetOpenFileName(request, this)) {
        m_lastFolder = QFileInfo(*chosen).absolutePath();
        ReadRecording(*chosen);
    }
}

QString MainWindow::openFolder() const
{
    if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir())
        return m_lastFolder;
    const QFileInfo output(txtOutputFileName->text());
    if (output.isAbsolute() && QFileInfo(output.absolutePath()).isDir())
        return output.absolutePath();
    return QDir::homePath();
}

bool MainWindow::Reading() const
{
    return m_readingJob != nullptr && m_readingJob->Running();
}

void MainWindow::StopReading()
{
    if (m_readingJob != nullptr)
        m_readingJob->Stop();
}

void MainWindow::enableWhatWorkExcludes(bool enabled)
{
    cmdConstructWavFromString->setEnabled(enabled);
    mnuOpenRecording->setEnabled(enabled);
}

bool MainWindow::ReadRecording(const QString &fileName)
{
    if (Reading() || Converting())
        return false;
    if (m_readingJob == nullptr) {
        m_readingJob = new TtyRecordingJob(this);
        connect(m_readingJob, &TtyRecordingJob::heard, this, &MainWindow::recordingHeard);
        connect(m_readingJob, &TtyRecordingJob::finished, this, &MainWindow::recordingRead);
    }
    txtDiag->clear();
    m_outcome.clear();
    DiagOutput(myLoadResString(resRecordingLabel) + fileName);
    m_heardCarriageReturn = false;

    // The window stays drawn and answers while the recording is heard; the progress window keeps
    // other work from starting meanwhile and offers to stop.
    m_readingProgress =
        new QProgressDialog(myLoadResString(resReadingRecording), myLoadResString(resCancel), 0, 100, this);
    m_readingProgress->setObjectName(QStringLiteral("readingProgress"));
    m_readingProgress->setWindowTitle(myLoadResString(resAppTitle));
    m_readingProgress->setWindowModality(Qt::WindowModal);
    m_readingProgress->setAutoClose(false);
    m_readingProgress->setAutoReset(false);
    m_readingProgress->setMinimumDuration(300);
    m_readingProgress->setValue(0);
    connect(m_readingJob, &TtyRecordingJob::progressed, m_readingProgress, &QProgressDialog::setValue);
    connect(m_readingProgress, &QProgressDialog::canceled, m_readingJob, &TtyRecordingJob::Cancel);
    // The progress window blocks the window only once it shows; until then the buttons must.
    enableWhatWorkExcludes(false);
    return m_readingJob->Start(fileName);
}

void MainWindow::recordingHeard(const QString &piece)
{
    // A TTY's line break is a carriage return and a line feed; either alone also ends a line here.
    QString text;
    text.reserve(piece.size());
    for (const QChar c : piece) {
        if (c == QLatin1Char('\n') && m_heardCarriageReturn) {
            m_heardCarriageReturn = false;
            continue;
        }
        m_heardCarriageReturn = c == QLatin1Char('\r');
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            text += QLatin1Char('\n');
        else if (c != QChar(0x07))
            text += c;
    }
    QTextCursor end = txtDiag->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    txtDiag->setTextCursor(end);
    txtDiag->ensureCursorVisible();
}

void MainWindow::recordingRead(const TtyReading &reading, const QString &fileName)
{
    enableWhatWorkExcludes(true);
    if (m_readingProgress != nullptr) {
        m_readingProgress->hide();
        m_readingProgress->deleteLater();
        m_readingProgress = nullptr;
    }
    if (!reading.text.isEmpty() && !m_heardCarriageReturn && !reading.text.endsWith(QLatin1Char('\n')))
        DiagOutput(QString());
    if (const QString rate = TtyHeardRateLine(reading); !rate.isEmpty())
        DiagOutput(rate);
    switch (reading.status) {
    case TtyReadStatus::Read:
        if (reading.framingErrors > 0)
            DiagOutput(myLoadResString(resGarbledCharacters) + QString::number(reading.framingErrors));
        break;
    case TtyReadStatus::NoCarrier:
        DiagOutput(myLoadResString(resNoTtyCarrier));
        break;
    case TtyReadStatus::Cancelled:
        DiagOutput(myLoadResString(resReadingStopped));
        break;
    case TtyReadStatus::NotSound:
    case TtyReadStatus::BadRate:
    case TtyReadStatus::ReadFailed:
        DiagOutput(myLoadResString(resRecordingUnreadable) + TtyReadProblem(reading, fileName));
        break;
    }
    DiagOutput(QString());
}

void MainWindow::mnuHelp_Click()
{
    HelpWindow::ShowHelp();
}

void MainWindow::mnuAbout_Click()
{
    AboutWindow::ShowAbout(this);
}

void MainWindow::mnuCheckForUpdatedVersion_Click()
{
    CheckForUpdatedVersion();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    Program::ExitProgram();
    event->ignore();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
    // A new desktop font changes the size of a twip: everything is placed again.
    if (event->type() == QEvent::FontChange && m_fontScale != TwipScaleForFont(QFontInfo(font()).pointSizeF())) {
        m_fontScale = TwipScaleForFont(QFontInfo(font()).pointSizeF());
        showOutputFormats();
        Form_Resize();
    }
}

DesktopTwips MainWindow::desktop() const
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return {};
    // Every monitor counts: a window on the second one is on the desktop, not off the first.
    std::vector<QRect> available{primary->availableGeometry()};
    for (const QScreen *screen : primary->virtualSiblings()) {
        if (screen != primary)
            available.push_back(screen->availableGeometry());
    }
    return DesktopTwipsFromPixels(primary->virtualGeometry(), available, dotsPerInch());
}

double MainWindow::dotsPerInch() const
{
    // A larger font takes the whole design with it: the twips grow, not the font's room shrinks.
    return logicalDpiX() * TwipScaleForFont(QFontInfo(font()).pointSizeF());
}

MainWindowTwips MainWindow::twipsMapping() const
{
    // The menu bar's height as it is now: its captions, and so its height, change with the language.
    return {dotsPerInch(), menuBar()->sizeHint().height()};
}

float MainWindow::FormLeft() const
{
    return twipsMapping().OuterLeft(pos().x());
}

float MainWindow::FormTop() const
{
    return twipsMapping().OuterTop(pos().y());
}

float MainWindow::FormWidth() const
{
    return twipsMapping().OuterWidth(width());
}

float MainWindow::FormHeight() const
{
    return twipsMapping().OuterHeight(height());
}

void MainWindow::SetFormLeft(float twips)
{
    move(twipsMapping().WidgetX(twips), pos().y());
}

void MainWindow::SetFormTop(float twips)
{
    move(pos().x(), twipsMapping().WidgetY(twips));
}

void MainWindow::SetFormWidth(float twips)
{
    resize(twipsMapping().WidgetWidth(twips), height());
}

void MainWindow::SetFormHeight(float twips)
{
    resize(width(), twipsMapping().WidgetHeight(twips));
}

void MainWindow::Form_Resize()
{
    // Correcting the size below resizes the window again; that event finds nothing left to do.
    if (m_inResize)
        return;
    m_inResize = true;
    const FormState state = isMinimized()   ? FormState::Minimized
        : (isMaximized() || isFullScreen()) ? FormState::Maximized
                                            : FormState::Normal;
    if (state != FormState::Minimized) {
        const TwipsRect before = twipsMapping().Outer(pos(), size());
        TwipsRect window = before;
        ApplyFormResizeRules(state, window, desktop(), m_layout);
        if (window.width != before.width)
            SetFormWidth(window.width);
        if (window.height != before.height)
            SetFormHeight(window.height);
        if (window.left != before.left)
            SetFormLeft(window.left);
        if (window.top != before.top)
            SetFormTop(window.top);
        applyLayout(m_layout);
    }
    m_inResize = false;
}

void MainWindow::applyLayout(const MainWindowLayout &layout)
{
    const double dpi = dotsPerInch();
    const auto place = [dpi](QWidget *control, const TwipsRect &rect) {
        control->setGeometry(PixelsFromTwips(rect, dpi));
    };
    place(frameFileName, layout.frameFileName);
    place(txtOutputFileName, layout.txtOutputFileName);
    place(cmdBrowse, layout.cmdBrowse);
    place(cboOutputFormat, layout.cboOutputFormat);
    // The name box runs on under the format choice: its text ends where the choice begins.
    txtOutputFileName->setTextMargins(
        0, 0, PixelsFromTwips(layout.txtOutputFileName.right() - layout.cboOutputFormat.left, dpi), 0);
    place(frameTextInput, layout.frameTextInput);
    place(txtInputText, layout.txtInputText);
    place(frameDiagnosticOutput, layout.frameDiagnosticOutput);
    place(txtDiag, layout.txtDiag);
    place(cmdConstructWavFromString, layout.cmdConstructWavFromString);
    place(cmdExit, layout.cmdExit);
}
