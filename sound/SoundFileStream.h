// A sound file as a stream of 16-bit frames for a sound device to pull: any file libsndfile reads,
// read piece by piece as the device asks, so a long file costs no more memory than a short one.
#pragma once

#include <QIODevice>

#include <memory>

struct sf_private_tag;

class SoundFileStream : public QIODevice {
    Q_OBJECT

public:
    explicit SoundFileStream(QObject *parent = nullptr);
    ~SoundFileStream() override;

    // Opens the file for reading; false with Problem() set (libsndfile's words).
    bool OpenFile(const QString &fileName);
    QString Problem() const { return m_problem; }

    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }
    qint64 Frames() const { return m_frames; }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Closer {
        void operator()(sf_private_tag *file) const;
    };
    std::unique_ptr<sf_private_tag, Closer> m_file;
    QString m_problem;
    int m_rate = 0;
    int m_channels = 0;
    qint64 m_frames = 0;
    qint64 m_read = 0;
    static constexpr int kPaddingMs = 500;
    qint64 m_paddingLeft = 0;
    bool m_ended = false;
};
