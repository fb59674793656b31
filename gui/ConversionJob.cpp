#include "gui/ConversionJob.h"

ConversionJob::ConversionJob(QObject *parent)
    : QObject(parent)
{
    // The end is taken on the window's thread, after every line sent before it.
    connect(this, &ConversionJob::ended, this, &ConversionJob::end, Qt::QueuedConnection);
}

ConversionJob::~ConversionJob()
{
    Wait();
}

void ConversionJob::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool ConversionJob::Start(const ConversionEngine &engine, const PreparedText &text, const QString &outputFileName,
                          const QString &programFolder, const ConversionTexts &texts)
{
    if (m_running)
        return false;
    Wait();
    m_running = true;
    // The copy that runs is the one handed back at the end, with its command and read-back. Only
    // the thread touches it until `ended` arrives.
    m_conversion = engine;
    m_outputFileName = outputFileName;
    m_thread = std::thread([this, text, outputFileName, programFolder, texts] {
        const bool written = m_conversion.Convert(text, outputFileName, programFolder, texts,
                                                  [this](const QString &lineText) { emit line(lineText); });
        emit ended(written);
    });
    return true;
}

void ConversionJob::end(bool written)
{
    Wait();
    m_running = false;
    emit finished(written, m_conversion, m_outputFileName);
}
