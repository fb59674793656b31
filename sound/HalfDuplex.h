// A TTY line is half duplex: while we send, what comes back is our own signal and is not taken as
// received text. Joins a talker to a listener so the listener is deaf from the moment our carrier
// comes on until our last sound has come back through the device's buffers.
#pragma once

#include <QObject>
#include <QTimer>

class LineListener;
class TtyTalker;

class HalfDuplex : public QObject {
    Q_OBJECT

public:
    // Our sound passes the output's and the input's buffers before it is heard.
    static constexpr int kEchoMs = 250;

    HalfDuplex(TtyTalker &talker, LineListener &listener, QObject *parent = nullptr);

private:
    void carrierChanged(bool on);

    LineListener &m_listener;
    QTimer m_echo;
};
