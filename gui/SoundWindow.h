// The sound window: the output and input devices (remembered in the settings, following devices
// that come and go), Play/Stop with the position, Listen with a level meter, the carrier shown in
// words and a "record while listening" choice, the conversation (what was heard, what was sent and
// the window's messages) and a line to talk on while listening. The messages also go to the main
// window's pane through the callbacks; the window itself never waits on a device. A screen reader
// is told what is heard, a line or a pause at a time, while the focus is in this window.
#pragma once

#include "gui/AccessibleRoles.h"
#include "gui/ConversationView.h"

#include "sound/SoundLine.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class HalfDuplex;
class LineListener;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SoundPlayer;
class TtyTalker;

class SoundWindow : public QWidget {
    Q_OBJECT

public:
    struct Pane {
        std::function<void(const QString &line)> line;   // a line of its own
        std::function<void(const QString &piece)> heard; // text as it is heard, run on
        std::function<QString()> lastOutput;             // the WAV the window made last
    };

    // The keys that work anywhere in the window: Play/Stop and Listen/Stop.
    static constexpr Qt::Key kPlayKey = Qt::Key_F5;
    static constexpr Qt::Key kListenKey = Qt::Key_F6;

    SoundWindow(Pane pane, QWidget *parent = nullptr);
    ~SoundWindow() override;

    // Sets every caption and accessible name from the message table.
    void Retranslate();
    // Lists the devices anew, keeping the choices.
    void RefreshDevices();

    // Stops playing, listening and talking, quietly. Qt's sound streams run the event loop as they
    // stop, so the window that owns this one calls it while all its widgets still stand.
    void StopAll();

    // Plays `fileName` on the chosen output.
    void PlayFile(const QString &fileName);

    // The controls, by their names.
    QComboBox *cboOutputDevice = nullptr;
    QComboBox *cboInputDevice = nullptr;
    QPushButton *cmdPlay = nullptr;
    QLabel *lblPosition = nullptr;
    QPushButton *cmdListen = nullptr; // a toggle: checked while listening
    LevelBar *barLevel = nullptr;
    QLabel *lblCarrier = nullptr;
    QCheckBox *chkRecord = nullptr;
    ConversationView *txtConversation = nullptr;
    QLineEdit *txtTalk = nullptr;

protected:
    // The devices are listed as the window shows, so the sound server is not asked before sound
    // is wanted; from then on they follow the devices that come and go.
    void showEvent(QShowEvent *event) override;
    // Closing the window stops what it started: no sound goes on without a control for it.
    void closeEvent(QCloseEvent *event) override;
    // A new desktop font lays the window out again, as the main window does.
    void changeEvent(QEvent *event) override;

private:
    void cmdPlay_Click();
    void cmdListen_Toggled(bool on);
    void startListening();
    void txtTalk_Edited(const QString &text);
    void txtTalk_Return();
    void deviceChosen(QComboBox *box, const QString &key);
    void showPosition(qint64 milliseconds, qint64 totalMilliseconds);
    void showLevel(double peakDb, bool carrier);
    void showCarrier(bool carrier);
    void presentCarrier();
    void setCarrierBold(bool bold);
    void showCaptions();
    // Gives the captions, the carrier and the conversation the room the font asks for, and the
    // window the size that makes.
    void fitTheFont();
    void playEnded();
    void listenEnded();
    void talk(const QString &text);
    // A message of the window: in the conversation, in the main window's pane, to a screen reader.
    void status(const QString &line);
    void present(const QString &text);
    void setListenChecked(bool on);
    SoundDevice chosen(QComboBox *box, bool output);

    Pane m_pane;
    SoundPlayer *m_player = nullptr;
    LineListener *m_listener = nullptr;
    TtyTalker *m_talker = nullptr;
    HalfDuplex *m_halfDuplex = nullptr;
    bool m_watchingDevices = false;
    QLabel *m_outputLabel = nullptr;
    QLabel *m_inputLabel = nullptr;
    QLabel *m_conversationLabel = nullptr;
    QLabel *m_talkLabel = nullptr;
    bool m_closing = false;
    bool m_carrier = false;
    bool m_carrierPresented = false;
    int m_levelShown = 0;    // the dB the level bar's name gives
    QTimer m_carrierSettles; // a carrier that only flickers is not announced
    QTimer m_fontSettles;    // a new font is measured once every control has it
};
