// Tells the program's windows that sound devices came or went, or the default changed. The line in
// use feeds it from whatever thread its server's news arrive on (SoundLine::WatchDevices); the
// windows hear it on the thread of the application.
#pragma once

#include <QObject>

class SoundDeviceWatch : public QObject {
    Q_OBJECT

public:
    // The one watch of the process, never destroyed: a line's thread may still tell it at exit.
    static SoundDeviceWatch &Instance();
    // From any thread. A burst of news gives one changed().
    static void Notify();

signals:
    void changed();
    // From the thread that heard the news; changed() follows on the watch's own.
    void told();

private:
    SoundDeviceWatch();
};
