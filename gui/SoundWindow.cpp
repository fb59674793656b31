#include "gui/SoundWindow.h"

#include "gui/AccessibleRoles.h"
#include "gui/ConversationView.h"
#include "conversion/ConversionEngine.h"
#include "sound/HalfDuplex.h"
#include "gui/KeyboardAccess.h"
#include "sound/LineListener.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "platform/ProgramFolder.h"
#include "gui/ScreenReader.h"
#include "platform/SettingsStore.h"
#include "sound/SoundDeviceWatch.h"
#include "sound/SoundDevices.h"
#include "sound/SoundPlayer.h"
#include "sound/TtyTalker.h"
#include "gui/platform/FileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

using namespace MessageIds;

namespace {

const QString kSection = QStringLiteral("Sound");
const QString kOutputKey = QStringLiteral("OutputDevice");
const QString kInputKey = QStringLiteral("InputDevice");
// Bottom of the meter, which runs from here up to 0 dB; lower levels are clamped to it, and the
// meter returns to it when listening ends.
constexpr int kQuietestDb = -60;
constexpr int kCaptionSpare = 8;      // pixels
constexpr int kLevelNameStepDb = 3;   // the level's name follows in steps, not every block
constexpr int kCarrierSettleMs = 400; // a carrier state held this long is announced
constexpr int kConversationLines = 8; // the conversation shows at least this many lines

// Whole seconds, rounded down, and minutes that do not roll over into hours: 65,900 ms gives 1:05
// and 3,600,000 ms gives 60:00.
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
    InstallAccessibleRoles();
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
    barLevel = new LevelBar(this);
    barLevel->setRange(kQuietestDb, 0);
    barLevel->setValue(kQuietestDb);
    barLevel->setFormat(QStringLiteral("%v dB"));
    barLevel->setTextVisible(true);
    lblCarrier = new QLabel(this);
    lblCarrier->setFrameShape(QFrame::Panel);
    chkRecord = new QCheckBox(this);
    m_conversationLabel = new QLabel(this);
    txtConversation = new ConversationView(this);
    m_talkLabel = new QLabel(this);
    txtTalk = new QLineEdit(this);
    txtTalk->setEnabled(false);
    m_outputLabel->setBuddy(cboOutputDevice);
    m_inputLabel->setBuddy(cboInputDevice);
    m_conversationLabel->setBuddy(txtConversation);
    m_talkLabel->setBuddy(txtTalk);
    for (QPushButton *button : {cmdPlay, cmdListen})
        EnterPresses(button);
    for (QComboBox *list : {cboOutputDevice, cboInputDevice})
        SelectCurrentEntry(list);
    lblPosition->setText(Minutes(0) + QStringLiteral(" / ") + Minutes(0));
    EnterPresses(chkRecord);

    const std::pair<QObject *, const char *> names[] = {
        {cboOutputDevice, "cboOutputDevice"},
        {cboInputDevice, "cboInputDevice"},
        {cmdPlay, "cmdPlay"},
        {lblPosition, "lblPosition"},
        {cmdListen, "cmdListen"},
        {barLevel, "barLevel"},
        {lblCarrier, "lblCarrier"},
        {chkRecord, "chkRecord"},
        {txtConversation, "txtConversation"},
        {txtTalk, "txtTalk"},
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
    grid->addWidget(m_conversationLabel, 5, 0, Qt::AlignTop);
    grid->addWidget(txtConversation, 5, 1, 1, 3);
    grid->addWidget(m_talkLabel, 6, 0);
    grid->addWidget(txtTalk, 6, 1, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);

    connect(cmdPlay, &QPushButton::clicked, this, &SoundWindow::cmdPlay_Click);
    // Toggled, not clicked: the accessible Toggle action toggles without a click, and must start
    // and stop listening as a click does.
    connect(cmdListen, &QPushButton::toggled, this, &SoundWindow::cmdListen_Toggled);
    connect(txtTalk, &QLineEdit::textEdited, this, &SoundWindow::txtTalk_Edited);
    connect(txtTalk, &QLineEdit::returnPressed, this, &SoundWindow::txtTalk_Return);
    connect(cboOutputDevice, &QComboBox::activated, this, [this] { deviceChosen(cboOutputDevice, kOutputKey); });
    connect(cboInputDevice, &QComboBox::activated, this, [this] { deviceChosen(cboInputDevice, kInputKey); });
    connect(txtConversation, &ConversationView::toPresent, this, &SoundWindow::present);

    auto *playKey = new QShortcut(QKeySequence(kPlayKey), this);
    connect(playKey, &QShortcut::activated, cmdPlay, &QPushButton::click);
    auto *listenKey = new QShortcut(QKeySequence(kListenKey), this);
    connect(listenKey, &QShortcut::activated, cmdListen, &QPushButton::click);
    auto *closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // Zero: as soon as the events of the font change are through, once for all of them.
    m_fontSettles.setSingleShot(true);
    m_fontSettles.setInterval(0);
    connect(&m_fontSettles, &QTimer::timeout, this, &SoundWindow::fitTheFont);
    m_carrierSettles.setSingleShot(true);
    m_carrierSettles.setInterval(kCarrierSettleMs);
    connect(&m_carrierSettles, &QTimer::timeout, this, &SoundWindow::presentCarrier);

    connect(m_player, &SoundPlayer::position, this, &SoundWindow::showPosition);
    connect(m_player, &SoundPlayer::finished, this, [this] {
        status(myLoadResString(resPlayFinished));
        playEnded();
    });
    connect(m_player, &SoundPlayer::failed, this, [this](const QString &message) {
        status(message);
        playEnded();
    });
    // The conversation shows what is heard at once and puts a word begun in doubt right in place,
    // before a screen reader is given it (a line or a pause at a time); the pane, a record that
    // runs on, takes the text as it stands.
    connect(m_listener, &LineListener::heard, txtConversation, &ConversationView::Heard);
    connect(m_listener, &LineListener::putRight, txtConversation, &ConversationView::TakeBack);
    connect(m_listener, &LineListener::stood, this, [this](const QString &piece) { m_pane.heard(piece); });
    // A call read again at its other rate: put right in place in the conversation; the pane, a
    // record that runs on, says so on a line of its own before the call again.
    connect(m_listener, &LineListener::heardAgain, this, [this](double bitsPerSecond, int takenBack) {
        txtConversation->TakeBack(takenBack);
        m_pane.line(myLoadResString(resReadAgainAtRate).replace(QStringLiteral("%1"), QString::number(bitsPerSecond)));
    });
    connect(m_listener, &LineListener::level, this, &SoundWindow::showLevel);
    connect(m_listener, &LineListener::rateHeard, this, [this](double bitsPerSecond) {
        status(myLoadResString(resHeardAtRate).replace(QStringLiteral("%1"), QString::number(bitsPerSecond)));
    });
    connect(m_listener, &LineListener::recordingDone, this,
            [this](const QString &file) { status(myLoadResString(resRecordingWritten).arg(file)); });
    connect(m_listener, &LineListener::failed, this, &SoundWindow::status);
    connect(m_listener, &LineListener::stopped, this, &SoundWindow::listenEnded);
    connect(m_talker, &TtyTalker::sent, txtConversation, &ConversationView::Sent);
    connect(m_talker, &TtyTalker::underrun, this,
            [this](const QString &characters) { status(myLoadResString(resTalkUnderrun).arg(characters)); });
    connect(m_talker, &TtyTalker::failed, this, [this](const QString &message) {
        status(message);
        txtTalk->setEnabled(false);
    });

    showCarrier(false);
    Retranslate();
}

void SoundWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_watchingDevices) {
        m_watchingDevices = true;
        TheSoundLine().WatchDevices();
        connect(&SoundDeviceWatch::Instance(), &SoundDeviceWatch::changed, this, [this] {
            if (isVisible())
                RefreshDevices();
        });
    }
    if (!m_listener->Listening() && !m_player->Playing())
        RefreshDevices();
}

void SoundWindow::closeEvent(QCloseEvent *event)
{
    // What stops is told in the conversation and the pane; a screen reader follows the focus to
    // the window that takes it.
    m_closing = true;
    // Whatever these calls report passes through present, so m_closing must stay set until the
    // last of them has returned. The connections stay whole, unlike in StopAll, so the window can
    // be shown and used again.
    m_player->Stop();
    playEnded();
    m_talker->Stop();
    m_listener->Stop();
    m_closing = false;
    QWidget::closeEvent(event);
}

SoundWindow::~SoundWindow()
{
    StopAll();
}

// After this the window no longer hears from the player, the listener or the talker, and the
// button, the meter and the captions stay as they were. To stop and go on using the window, take
// the way closeEvent does.
void SoundWindow::StopAll()
{
    // Nothing is announced to a pane that may be going away.
    disconnect(m_listener, nullptr, this, nullptr);
    disconnect(m_player, nullptr, this, nullptr);
    disconnect(m_talker, nullptr, this, nullptr);
    disconnect(m_talker, nullptr, txtConversation, nullptr);
    m_player->Stop();
    m_talker->Stop();
    m_listener->Stop();
}

void SoundWindow::Retranslate()
{
    setWindowTitle(myLoadResString(resSoundWindow));
    showCaptions();
    showCarrier(m_carrier);
    showLevel(barLevel->value(), m_carrier);
    lblPosition->setAccessibleName(myLoadResString(resPositionName).arg(lblPosition->text()));
    if (cboOutputDevice->count() > 0)
        cboOutputDevice->setItemText(0, myLoadResString(resDefaultDevice));
    if (cboInputDevice->count() > 0)
        cboInputDevice->setItemText(0, myLoadResString(resDefaultDevice));
    fitTheFont();
}

void SoundWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new desktop font while the window is open: the rooms measured for the old one are wrong.
    // Measured once every control has its new font, which Qt gives them one by one, this window
    // not necessarily last.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        m_fontSettles.start();
}

void SoundWindow::fitTheFont()
{
    // A label keeps the size it measured for its old font when the new one reaches it from the
    // window rather than by its own change: it is told, so it measures again.
    for (QLabel *label : findChildren<QLabel *>()) {
        QEvent change(QEvent::FontChange);
        QCoreApplication::sendEvent(label, &change);
    }
    txtConversation->setMinimumHeight(txtConversation->fontMetrics().lineSpacing() * kConversationLines);
    // Every caption gets the room it needs in every language, with a few pixels to spare so that
    // another desktop font does not cut it off, shown or not yet.
    for (QLabel *label : {m_outputLabel, m_inputLabel, m_conversationLabel, m_talkLabel}) {
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(WithoutAccessKey(label->text())) + kCaptionSpare);
    }
    // The carrier's label holds either state, bold or not, without the row moving.
    // Measured from the font itself, as the label measures itself: its frame, its margins and, for
    // a framed label, half an "x" of indent.
    int carrierWidth = 0;
    for (const bool bold : {false, true}) {
        QFont font = lblCarrier->font();
        font.setBold(bold);
        const QFontMetrics metrics(font);
        const QMargins frame = lblCarrier->contentsMargins();
        const int around =
            frame.left() + frame.right() + 2 * lblCarrier->margin() + metrics.horizontalAdvance(QLatin1Char('x')) / 2;
        for (qint32 id : {resCarrierOn, resCarrierOff})
            carrierWidth = std::max(carrierWidth, metrics.horizontalAdvance(myLoadResString(id)) + around);
    }
    lblCarrier->setMinimumWidth(carrierWidth + kCaptionSpare);
    // The window takes the size the controls ask for now, smaller as well as larger.
    layout()->invalidate();
    layout()->activate();
    adjustSize();
}

// Access keys are given anew whenever a caption changes, so every control and label keeps one.
void SoundWindow::showCaptions()
{
    // The captions are read back by position below, so an entry added or moved here needs the same
    // change in the at() calls. The first depends on whether the player is playing, which is why
    // this runs again when playing starts or ends.
    const QStringList captions = WithAccessKeys({
        myLoadResString(m_player->Playing() ? resStop : resPlay),
        myLoadResString(resListen),
        myLoadResString(resRecordWhileListening),
        myLoadResString(resOutputDevice),
        myLoadResString(resInputDevice),
        myLoadResString(resConversationLabel),
        myLoadResString(resTalkLabel),
    });
    cmdPlay->setText(captions.at(0));
    cmdListen->setText(captions.at(1));
    chkRecord->setText(captions.at(2));
    m_outputLabel->setText(captions.at(3));
    m_inputLabel->setText(captions.at(4));
    m_conversationLabel->setText(captions.at(5));
    m_talkLabel->setText(captions.at(6));
    // The lists and boxes are named as their labels read, whatever the reader makes of a buddy.
    cboOutputDevice->setAccessibleName(WithoutAccessKey(captions.at(3)));
    cboInputDevice->setAccessibleName(WithoutAccessKey(captions.at(4)));
    txtConversation->setAccessibleName(WithoutAccessKey(captions.at(5)));
    txtTalk->setAccessibleName(WithoutAccessKey(captions.at(6)));
    cmdPlay->setToolTip(QKeySequence(kPlayKey).toString(QKeySequence::NativeText));
    cmdListen->setToolTip(QKeySequence(kListenKey).toString(QKeySequence::NativeText));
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
    // Saves the entry's data, the name a device is found by, and not the label shown. Sound
    // already running is not touched; the choice counts from the next Play or Listen.
    SaveSetting(ExecutableBaseName(), kSection, key, box->currentData().toString());
}

// Looks the device up at the time of use, as it may have gone since the list was filled. On a null
// result the problem has already been reported through status, so callers need not add a message.
SoundDevice SoundWindow::chosen(QComboBox *box, bool output)
{
    const SoundDeviceLookup lookup =
        FindSoundDevice(output ? SoundDirection::Output : SoundDirection::Input, box->currentData().toString());
    if (lookup.device.isNull())
        status(lookup.problem);
    return lookup.device;
}

// The screen reader is not called from here: text for it comes back from the conversation through
// toPresent, which is connected to present.
void SoundWindow::status(const QString &line)
{
    m_pane.line(line);
    txtConversation->Status(line);
}

void SoundWindow::present(const QString &text)
{
    // Only where the user is: a message for this window while another window has the focus
    // would interrupt whatever is read there.
    if (!m_closing && isActiveWindow() && isAncestorOf(QApplication::focusWidget()))
        AnnounceToScreenReader(text);
}

void SoundWindow::PlayFile(const QString &fileName)
{
    m_player->Stop();
    const SoundDevice device = chosen(cboOutputDevice, true);
    if (device.isNull())
        return;
    if (!m_player->Play(fileName, device))
        return;
    status(myLoadResString(resPlaying).arg(QDir::toNativeSeparators(fileName), SoundDeviceLabel(device)));
    // The caption follows the player's state, so this has to come after Play.
    showCaptions();
}

void SoundWindow::cmdPlay_Click()
{
    if (m_player->Playing()) {
        m_player->Stop();
        // A stop by hand adds no message here; it only puts the Play caption back.
        playEnded();
        return;
    }
    PlayFile(m_pane.lastOutput());
}

void SoundWindow::playEnded()
{
    showCaptions();
}

void SoundWindow::showPosition(qint64 milliseconds, qint64 totalMilliseconds)
{
    lblPosition->setText(Minutes(milliseconds) + QStringLiteral(" / ") + Minutes(totalMilliseconds));
    // A set accessible name stands in for the label's text, so it must be renewed with each new
    // position or a screen reader would read an old one.
    lblPosition->setAccessibleName(myLoadResString(resPositionName).arg(lblPosition->text()));
}

void SoundWindow::setListenChecked(bool on)
{
    // Without the blocker setChecked would emit toggled and enter cmdListen_Toggled again, as if
    // the user had pressed the button.
    const QSignalBlocker quiet(cmdListen);
    cmdListen->setChecked(on);
}

// The button shows the listener's state, not the user's wish. Pressed while idle, it arrives
// checked, is unchecked again, and startListening checks it on success; a cancelled file dialog or
// a device that does not start thus leaves it unchecked.
void SoundWindow::cmdListen_Toggled(bool on)
{
    if (on == m_listener->Listening())
        return;
    if (!on) {
        m_talker->Stop();
        // The controls are reset in listenEnded, called by the listener's stopped signal, and not
        // here.
        m_listener->Stop();
        return;
    }
    // Checked only once listening has started.
    setListenChecked(false);
    startListening();
}

void SoundWindow::startListening()
{
    QString recordTo;
    if (chkRecord->isChecked()) {
        const std::optional<QString> file = platform::GetSaveFileName(
            {myLoadResString(resRecordFileTitle), QDir::home().absoluteFilePath(QStringLiteral("TTYLine.wav")),
             QStringLiteral("wav")},
            this);
        // No file chosen means no listening at all, rather than listening without the recording
        // that was asked for.
        if (!file)
            return;
        // The program's own files never take a recording, as they never take a conversion.
        if (const QString refusal = ConversionEngine::OutputRefusal(*file, ProgramFolder()); !refusal.isEmpty()) {
            status(refusal);
            return;
        }
        recordTo = *file;
    }
    const SoundDevice input = chosen(cboInputDevice, false);
    if (input.isNull() || !m_listener->Start(input, recordTo))
        return;
    // Listening has started. Each return above left the button unchecked and the recording box
    // enabled, so nothing had to be undone.
    status(myLoadResString(resListening).arg(SoundDeviceLabel(input)));
    setListenChecked(true);
    // The recording file is handed over once, at Start, so the choice is locked until listenEnded.
    chkRecord->setEnabled(false);
    // Talking goes with listening; without an output the line is only heard.
    const SoundDevice output = chosen(cboOutputDevice, true);
    if (!output.isNull() && m_talker->Start(output, ProgramFolder())) {
        txtTalk->clear();
        txtTalk->setEnabled(true);
        txtTalk->setFocus();
    }
}

// Undoes what startListening set, whichever side ended the listening. The talker stops too, as
// typing is offered only while listening. The button is unchecked with its signals blocked, so
// this does not lead to another stop.
void SoundWindow::listenEnded()
{
    m_talker->Stop();
    setListenChecked(false);
    chkRecord->setEnabled(true);
    txtTalk->setEnabled(false);
    showLevel(kQuietestDb, false);
    status(myLoadResString(resListenStopped));
}

void SoundWindow::showLevel(double peakDb, bool carrier)
{
    // Whole decibels within the meter's range: -12.6 gives -13, -75 gives -60 and 3.2 gives 0.
    const int db = std::clamp(static_cast<int>(std::lround(peakDb)), kQuietestDb, 0);
    barLevel->setValue(db);
    // With -20 in the name, a level of -22 moves only the bar, while -23 renews the name too. The
    // bottom of the range is named however small the step, so a fall from -58 to -60 does not
    // leave the old figure standing.
    if (barLevel->accessibleName().isEmpty() || std::abs(db - m_levelShown) >= kLevelNameStepDb || db == kQuietestDb) {
        m_levelShown = db;
        barLevel->setAccessibleName(myLoadResString(resLevelName).arg(db));
    }
    // Only on a change: showCarrier restarts the settle timer, and doing that with every level
    // report could keep it from ever running out.
    if (carrier != m_carrier)
        showCarrier(carrier);
}

void SoundWindow::showCarrier(bool carrier)
{
    m_carrier = carrier;
    // In words, at the label's full contrast: never a greyed word or a colour alone.
    lblCarrier->setText(myLoadResString(carrier ? resCarrierOn : resCarrierOff));
    setCarrierBold(carrier);
    m_carrierSettles.start();
}

void SoundWindow::setCarrierBold(bool bold)
{
    // Only the weight is the label's own: face and size follow the window's, and so the desktop's.
    QFont weight;
    weight.setBold(bold);
    lblCarrier->setFont(weight);
}

void SoundWindow::presentCarrier()
{
    if (m_carrier == m_carrierPresented)
        return;
    // The end of what the other side said comes before the end of their carrier.
    if (!m_carrier)
        txtConversation->PresentHeard();
    // Noted even if present then stays silent because the focus is elsewhere, so an old change is
    // not announced later.
    m_carrierPresented = m_carrier;
    present(lblCarrier->text());
}

void SoundWindow::talk(const QString &text)
{
    // Type returns the notices to show; the characters themselves reach the conversation through
    // the talker's sent signal.
    for (const QString &notice : m_talker->Type(text))
        status(notice);
}

// Each character goes on the line as it is typed, and what was sent cannot be taken back: the
// line keeps nothing, so nothing sent can be edited; the conversation shows what went out.
void SoundWindow::txtTalk_Edited(const QString &text)
{
    // setText, not clear(): it also empties the undo history, so Undo cannot bring back, and send
    // again, what was sent.
    txtTalk->setText(QString());
    // Emptying the line with setText emits no textEdited, so this slot is not entered again.
    // Pasted text comes as one edit and goes to the talker whole.
    talk(text);
}

void SoundWindow::txtTalk_Return()
{
    // Return is no edit of the line, so textEdited does not bring it; the line end is sent from
    // here, by the same way as typed text.
    talk(QStringLiteral("\n"));
    txtTalk->setText(QString());
}
