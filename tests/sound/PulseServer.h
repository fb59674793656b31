// A PulseAudio server of the test's own, in the test's private runtime folder: a null sink "line"
// whose monitor is remapped as the input "linein" (Qt lists no monitor), so what is played into the
// line is heard on its input. Started directly, so that a signal reaches the server itself.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace testsupport {
class SpawnedProcess;
}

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
    // Stops it where it is (its connections stay open, nothing is answered), or lets it go on.
    void Pause(bool paused);
    bool Running() const { return m_server != nullptr; }

    // Runs pactl against it; its standard output, or nothing when it failed.
    static std::optional<QString> Pactl(const QStringList &arguments);

private:
    std::unique_ptr<testsupport::SpawnedProcess> m_server;
    QString m_problem;
};
