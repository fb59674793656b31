// A PulseAudio server of the test's own, in the test's private runtime folder: a null sink "line"
// whose monitor is remapped as the input "linein" (Qt lists no monitor), so what is played into the
// line is heard on its input. Ended by its process id.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

class PulseServer {
public:
    static constexpr const char *kSink = "line";
    static constexpr const char *kSource = "linein";

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts it and waits until it answers; false with Problem() set.
    bool Start();
    QString Problem() const { return m_problem; }
    // Ends it at once, as a crash would, and waits until it is gone.
    void Kill();
    bool Running() const { return m_pid > 0; }

    // Runs pactl against it; its standard output, or nothing when it failed.
    static std::optional<QString> Pactl(const QStringList &arguments);

private:
    pid_t m_pid = -1;
    QString m_problem;
};
