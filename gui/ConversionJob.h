// Runs a conversion on a thread of its own, so the window keeps drawing and answering while knotwell
// joins and the finished file is read back. The diagnostic lines and the end arrive as signals on
// the window's thread, in order.
#pragma once

#include "conversion/ConversionEngine.h"

#include <QObject>
#include <QString>

#include <thread>

class ConversionJob : public QObject {
    Q_OBJECT

public:
    explicit ConversionJob(QObject *parent = nullptr);
    ~ConversionJob() override; // waits for a conversion still running

    // Starts converting `text` into `outputFileName` with a copy of `engine` (its format); false
    // while a conversion is still running.
    bool Start(const ConversionEngine &engine, const PreparedText &text, const QString &outputFileName,
               const QString &programFolder, const ConversionTexts &texts);
    bool Running() const { return m_running; }
    // Waits for the running conversion's thread; its `finished` still arrives if the event loop runs again.
    void Wait();

signals:
    void line(const QString &text);
    // `engine` is the copy that ran, with the command and the read-back of this conversion.
    void finished(bool written, const ConversionEngine &engine, const QString &outputFileName);
    // Sent by the conversion's thread as it ends; `finished` follows on the window's thread.
    void ended(bool written);

private:
    void end(bool written);

    std::thread m_thread;
    bool m_running = false;
    ConversionEngine m_conversion;
    QString m_outputFileName;
};
