// Downloads one web page while the caller waits, bounded in time and size, as the version check
// needs it: nothing survives between calls, and a page past either bound counts as unreadable.
#pragma once

#include "platform/Seam.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>

struct PageDownloadLimits {
    std::chrono::milliseconds timeLimit{30000}; // the whole transfer, connecting included
    qint64 maxBytes = qint64{1024} * 1024;
};

struct PageDownload {
    bool ok = false;
    QByteArray body;
};

// Returns once the page is read, the transfer fails or a limit is passed. Meanwhile the calling
// (user-interface) thread runs its event loop, user input included: the windows go on painting and
// answering. Only a 2xx answer counts as the page.
PageDownload DownloadPage(const QUrl &url, const QByteArray &userAgent, const PageDownloadLimits &limits = {});

// What DownloadPage does where no handler answers: a handler may pass a download on to it.
PageDownload DownloadPageOverTheNetwork(const QUrl &url, const QByteArray &userAgent, const PageDownloadLimits &limits);

using PageDownloadSeam = platform::Seam<PageDownload(const QUrl &, const QByteArray &, const PageDownloadLimits &)>;
using PageDownloadHandler = PageDownloadSeam::Handler;

// Answers every download in place of the network (tests), seeing what is asked for and within which
// limits; an empty handler restores the network. Returns the previous handler.
PageDownloadHandler SetPageDownloadHandler(PageDownloadHandler handler);
