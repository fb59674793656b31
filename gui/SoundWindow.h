// The sound window: the output and input devices (remembered in the settings), Play/Stop with the
// position, Listen with a level meter, the carrier shown and a "record while listening" choice, and
// a line to talk on while listening. What is heard, and every fault, goes to the main window's pane
// through the two callbacks; the window itself never waits on a device.
#pragma once

#include "SoundLine.h"
#include <QWidget>

#include <functional>

class HalfDuplex;
class LineListener;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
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

    SoundWindow(Pane pane, QWidget *parent = nullptr);
    ~SoundWindow() override;

    // Sets every caption from the message table.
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
    QPushButton *cmdListen = nullptr;
    QProgressBar *barLevel = nullptr;
    QLabel *lblCarrier = nullptr;
    QCheckBox *chkRecord = nullptr;
    QLineEdit *txtTalk = nullptr;

protected:
    // The devices are listed as the window shows, so the sound server is not asked before sound
    // is wanted, and a device plugged in since shows up.
    void showEvent(QShowEvent *event) override;

private:
    void cmdPlay_Click();
    void cmdListen_Click();
    void txtTalk_Edited(const QString &text);
    void txtTalk_Return();
    void deviceChosen(QComboBox *box, const QString &key);
    void showPosition(qint64 milliseconds, qint64 totalMilliseconds);
    void showLevel(double peakDb, bool carrier);
    void playEnded();
    void listenEnded();
    void talk(const QString &text);
    SoundDevice chosen(QComboBox *box, bool output);

    Pane m_pane;
    SoundPlayer *m_player = nullptr;
    LineListener *m_listener = nullptr;
    TtyTalker *m_talker = nullptr;
    HalfDuplex *m_halfDuplex = nullptr;
    QLabel *m_outputLabel = nullptr;
    QLabel *m_inputLabel = nullptr;
    QLabel *m_talkLabel = nullptr;
    QString m_talked; // the talk line as last seen, so only what is added is sent
};
