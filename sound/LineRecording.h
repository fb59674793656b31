// A WAV recording of what is heard, written as it comes and put in place of the named file only when
// it is finished, as every output file is: until then an earlier file of that name stays as it was.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class LineRecording {
public:
    LineRecording();
    ~LineRecording();

    // 16-bit PCM mono at `sampleRate`; false with Problem() set.
    bool Begin(const QString &fileName, int sampleRate);
    bool Active() const;
    // A write that fails ends the recording; Problem() tells why.
    bool Write(const std::int16_t *samples, std::size_t count);
    // Completes the file and puts it in place; false with Problem() set, the earlier file untouched.
    bool Finish();
    // Drops what was recorded.
    void Discard();
    QString Problem() const { return m_problem; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    QString m_problem;
};
