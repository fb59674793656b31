/*
 * Fetches a page with Qt's network classes, holding the caller in a nested event loop until the
 * reply finishes. Size and time limits end the transfer the same way: they set one shared flag,
 * then abort the reply, which ends the loop. That flag, a network error or a status outside 200 to
 * 299 discards whatever body was gathered.
 */
#include "gui/PageDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace {

// Keeps Qt from buffering more than this much of an answer that we have not read yet.
constexpr qint64 kReadBufferSize = qint64{64} * 1024;

constinit PageDownloadSeam pageDownloader;

} // namespace

PageDownload DownloadPageOverTheNetwork(const QUrl &url, const QByteArray &userAgent, const PageDownloadLimits &limits)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(limits.timeLimit.count()));

    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    reply->setReadBufferSize(kReadBufferSize);

    QByteArray body;
    bool overLimit = false;
    auto abortOverLimit = [&] {
        overLimit = true;
        reply->abort();
    };
    auto takeAvailable = [&] {
        if (overLimit)
            return;
        // Asks for one byte past the limit, so an overrun shows without reading it all: with a
        // limit of 1000 and 900 bytes held, at most 101 are read, and a body of 1001 aborts.
        body += reply->read(limits.maxBytes + 1 - body.size());
        if (body.size() > limits.maxBytes)
            abortOverLimit();
    };

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The transfer timeout restarts whenever bytes move, so a slow trickle could outlast it; this
    // timer bounds the whole download.
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        overLimit = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            abortOverLimit();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, takeAvailable);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    deadline.start(limits.timeLimit);
    // A quit() before exec() has no effect, so a finished reply must skip the loop.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    takeAvailable();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (overLimit || reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        return {};
    return {true, body};
}

PageDownload DownloadPage(const QUrl &url, const QByteArray &userAgent, const PageDownloadLimits &limits)
{
    return pageDownloader.Call(&DownloadPageOverTheNetwork, url, userAgent, limits);
}

PageDownloadHandler SetPageDownloadHandler(PageDownloadHandler handler)
{
    return pageDownloader.SetHandler(std::move(handler));
}
