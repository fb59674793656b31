#include "SoundWindow.h"

#include "ConversionEngine.h"
#include "HalfDuplex.h"
#include "LineListener.h"
#include "Localizer.h"
#include "MessageIds.h"
#include "ProgramFolder.h"
#include "SettingsStore.h"
#include "SoundDevices.h"
#include "SoundPlayer.h"
#include "TtyTalker.h"
#include "platform/FileDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

using namespace MessageIds;

namespace {

const QString kSection = QStringLiteral("Sound");
const QString kOutputKey = QStringLiteral("OutputDevice");
const QString kInputKey = QStringLiteral("InputDevice");
constexpr int kQuietestDb = -60;
constexpr int kCaptionSpare = 8; // pixels

QString Minutes(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

SoundWindow::SoundWindow(Pane pane, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_pane(std::move(pane))
{
    setObjectName(QStringLiteral("frmSound"));
    m_player = new SoundPlayer(this);
    m_listener = new LineListener(this);
    m_talker = new TtyTalker(this);
    m_halfDuplex = new HalfDuplex(*m_talker, *m_listener, this);

    m_outputLabel = new QLabel(this);
    cboOutputDevice = new QComboBox(this);
    cmdPlay = new QPushButton(this);
    lblPosition = new QLabel(this);
    m_inputLabel = new QLabel(this);
    cboInputDevice = new QComboBox(this);
    cmdListen = new QPushButton(this);
    cmdListen->setCheckable(true);
    barLevel = new QProgressBar(this);
    barLevel->setRange(kQuietestDb, 0);
    barLevel->setValue(kQuietestDb);
    barLevel->setTextVisible(false);
    lblCarrier = new QLabel(this);
    lblCarrier->setEnabled(false);
    chkRecord = new QCheckBox(this);
    m_talkLabel = new QLabel(this);
    txtTalk = new QLineEdit(this);
    txtTalk->setEnabled(false);
    m_outputLabel->setBuddy(cboOutputDevice);
    m_inputLabel->setBuddy(cboInputDevice);
    m_talkLabel->setBuddy(txtTalk);

    const std::pair<QObject *, const char *> names[] = {
        {cboOutputDevice, "cboOutputDevice"}, {cboInputDevice, "cboInputDevice"}, {cmdPlay, "cmdPlay"},
        {lblPosition, "lblPosition"},         {cmdListen, "cmdListen"},           {barLevel, "barLevel"},
        {lblCarrier, "lblCarrier"},           {chkRecord, "chkRecord"},           {txtTalk, "txtTalk"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1StringView(name));

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_outputLabel, 0, 0);
    grid->addWidget(cboOutputDevice, 0, 1, 1, 3);
    grid->addWidget(cmdPlay, 1, 1);
    grid->addWidget(lblPosition, 1, 2, 1, 2);
    grid->addWidget(m_inputLabel, 2, 0);
    grid->addWidget(cboInputDevice, 2, 1, 1, 3);
    grid->addWidget(cmdListen, 3, 1);
    grid->addWidget(barLevel, 3, 2);
    grid->addWidget(lblCarrier, 3, 3);
    grid->addWidget(chkRecord, 4, 1, 1, 3);
    grid->addWidget(m_talkLabel, 5, 0);
    grid->addWidget(txtTalk, 5, 1, 1, 3);
    grid->setColumnStretch(2, 1);

    connect(cmdPlay, &QPushButton::clicked, this, &SoundWindow::cmdPlay_Click);
    connect(cmdListen, &QPushButton::clicked, this, &SoundWindow::cmdListen_Click);
    connect(txtTalk, &QLineEdit::textEdited, this, &SoundWindow::txtTalk_Edited);
    connect(txtTalk, &QLineEdit::returnPressed, this, &SoundWindow::txtTalk_Return);
    connect(cboOutputDevice, &QComboBox::activated, this, [this] { deviceChosen(cboOutputDevice, kOutputKey); });
    connect(cboInputDevice, &QComboBox::activated, this, [this] { deviceChosen(cboInputDevice, kInputKey); });

    connect(m_player, &SoundPlayer::position, this, &SoundWindow::showPosition);
    connect(m_player, &SoundPlayer::finished, this, [this] {
        m_pane.line(myLoadResString(resPlayFinished));
        playEnded();
    });
    connect(m_player, &SoundPlayer::failed, this, [this](const QString &message) {
        m_pane.line(message);
        playEnded();
    });
    connect(m_listener, &LineListener::heard, this, [this](const QString &piece) { m_pane.heard(piece); });
    connect(m_listener, &LineListener::level, this, &SoundWindow::showLevel);
    connect(m_listener, &LineListener::recordingDone, this,
            [this](const QString &file) { m_pane.line(myLoadResString(resRecordingWritten).arg(file)); });
    connect(m_listener, &LineListener::failed, this, [this](const QString &message) { m_pane.line(message); });
    connect(m_listener, &LineListener::stopped, this, &SoundWindow::listenEnded);
    connect(m_talker, &TtyTalker::failed, this, [this](const QString &message) {
        m_pane.line(message);
        txtTalk->setEnabled(false);
    });

    Retranslate();
}

void SoundWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_listener->Listening() && !m_player->Playing())
        RefreshDevices();
}

SoundWindow::~SoundWindow()
{
    StopAll();
}

void SoundWindow::StopAll()
{
    // Nothing is announced to a pane that may be going away.
    disconnect(m_listener, nullptr, this, nullptr);
    disconnect(m_player, nullptr, this, nullptr);
    disconnect(m_talker, nullptr, this, nullptr);
    m_player->Stop();
    m_talker->Stop();
    m_listener->Stop();
}

void SoundWindow::Retranslate()
{
    setWindowTitle(myLoadResString(resSoundWindow));
    m_outputLabel->setText(myLoadResString(resOutputDevice));
    m_inputLabel->setText(myLoadResString(resInputDevice));
    cmdPlay->setText(myLoadResString(m_player->Playing() ? resStop : resPlay));
    cmdListen->setText(myLoadResString(m_listener->Listening() ? resStop : resListen));
    lblCarrier->setText(myLoadResString(resCarrier));
    chkRecord->setText(myLoadResString(resRecordWhileListening));
    m_talkLabel->setText(myLoadResString(resTalkLabel));
    if (cboOutputDevice->count() > 0)
        cboOutputDevice->setItemText(0, myLoadResString(resDefaultDevice));
    if (cboInputDevice->count() > 0)
        cboInputDevice->setItemText(0, myLoadResString(resDefaultDevice));
    // Every caption gets the room it needs in every language, with a few pixels to spare so that
    // another desktop font does not cut it off, shown or not yet.
    for (QLabel *label : {m_outputLabel, m_inputLabel, m_talkLabel, lblCarrier})
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(label->text()) + kCaptionSpare);
    layout()->activate();
    adjustSize();
}

void SoundWindow::RefreshDevices()
{
    const std::pair<QComboBox *, SoundDirection> lists[] = {{cboOutputDevice, SoundDirection::Output},
                                                            {cboInputDevice, SoundDirection::Input}};
    for (const auto &[box, direction] : lists) {
        const QString key = box == cboOutputDevice ? kOutputKey : kInputKey;
        const QString remembered = GetSetting(ExecutableBaseName(), kSection, key, QString());
        box->clear();
        // The first entry is the desktop's default, whichever device that is at the time.
        box->addItem(myLoadResString(resDefaultDevice), QString());
        for (const SoundDevice &device : SoundDevices(direction))
            box->addItem(SoundDeviceLabel(device), SoundDeviceName(device));
        const int at = box->findData(remembered);
        box->setCurrentIndex(at >= 0 ? at : 0);
    }
}

void SoundWindow::deviceChosen(QComboBox *box, const QString &key)
{
    SaveSetting(ExecutableBaseName(), kSection, key, box->currentData().toString());
}

SoundDevice SoundWindow::chosen(QComboBox *box, bool output)
{
    const SoundDeviceLookup lookup =
        FindSoundDevice(output ? SoundDirection::Output : SoundDirection::Input, box->currentData().toString());
    if (lookup.device.isNull())
        m_pane.line(lookup.problem);
    return lookup.device;
}

void SoundWindow::PlayFile(const QString &fileName)
{
    m_player->Stop();
    const SoundDevice device = chosen(cboOutputDevice, true);
    if (device.isNull())
        return;
    if (!m_player->Play(fileName, device))
        return;
    m_pane.line(myLoadResString(resPlaying).arg(QDir::toNativeSeparators(fileName), SoundDeviceLabel(device)));
    cmdPlay->setText(myLoadResString(resStop));
}

void SoundWindow::cmdPlay_Click()
{
    if (m_player->Playing()) {
        m_player->Stop();
        playEnded();
        return;
    }
    PlayFile(m_pane.lastOutput());
}

void SoundWindow::playEnded()
{
    cmdPlay->setText(myLoadResString(resPlay));
}

void SoundWindow::showPosition(qint64 milliseconds, qint64 totalMilliseconds)
{
    lblPosition->setText(Minutes(milliseconds) + QStringLiteral(" / ") + Minutes(totalMilliseconds));
}

void SoundWindow::cmdListen_Click()
{
    if (m_listener->Listening()) {
        m_talker->Stop();
        m_listener->Stop();
        return;
    }
    cmdListen->setChecked(false);
    QString recordTo;
    if (chkRecord->isChecked()) {
        const std::optional<QString> file = platform::GetSaveFileName(
            {myLoadResString(resRecordFileTitle), QDir::home().absoluteFilePath(QStringLiteral("TTYLine.wav")),
             QStringLiteral("wav")},
            this);
        if (!file)
            return;
        // The program's own files never take a recording, as they never take a conversion.
        if (const QString refusal = ConversionEngine::OutputRefusal(*file, ProgramFolder()); !refusal.isEmpty()) {
            m_pane.line(refusal);
            return;
        }
        recordTo = *file;
    }
    const SoundDevice input = chosen(cboInputDevice, false);
    if (input.isNull() || !m_listener->Start(input, recordTo))
        return;
    m_pane.line(myLoadResString(resListening).arg(SoundDeviceLabel(input)));
    cmdListen->setChecked(true);
    cmdListen->setText(myLoadResString(resStop));
    chkRecord->setEnabled(false);
    // Talking goes with listening; without an output the line is only heard.
    const SoundDevice output = chosen(cboOutputDevice, true);
    if (!output.isNull() && m_talker->Start(output, ProgramFolder())) {
        m_talked.clear();
        txtTalk->clear();
        txtTalk->setEnabled(true);
        txtTalk->setFocus();
    }
}

void SoundWindow::listenEnded()
{
    m_talker->Stop();
    cmdListen->setChecked(false);
    cmdListen->setText(myLoadResString(resListen));
    chkRecord->setEnabled(true);
    txtTalk->setEnabled(false);
    barLevel->setValue(kQuietestDb);
    lblCarrier->setEnabled(false);
    m_pane.line(myLoadResString(resListenStopped));
}

void SoundWindow::showLevel(double peakDb, bool carrier)
{
    barLevel->setValue(std::clamp(static_cast<int>(peakDb), kQuietestDb, 0));
    lblCarrier->setEnabled(carrier);
}

void SoundWindow::talk(const QString &text)
{
    for (const QString &notice : m_talker->Type(text))
        m_pane.line(notice);
}

// Each character goes out as it is typed; what was sent cannot be taken back, so an edit that
// removes or changes text sends nothing.
void SoundWindow::txtTalk_Edited(const QString &text)
{
    if (text.startsWith(m_talked))
        talk(text.mid(m_talked.size()));
    m_talked = text;
}

void SoundWindow::txtTalk_Return()
{
    talk(QStringLiteral("\n"));
    txtTalk->clear();
    m_talked.clear();
}
