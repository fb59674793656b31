// Page downloads over the real network with their time limit run faster: each is given a share of
// the limit it was asked for, and the limits asked for are kept, so a test of a give-up after 30
// seconds waits a fraction of that and still sees where the 30 seconds came from.
#pragma once

#include "gui/PageDownload.h"

#include <QList>

class FasterDownloadClock {
public:
    explicit FasterDownloadClock(int speedUp)
        : m_previous(SetPageDownloadHandler(
            [this, speedUp](const QUrl &url, const QByteArray &userAgent, const PageDownloadLimits &limits) {
                m_asked.append(limits);
                PageDownloadLimits faster = limits;
                faster.timeLimit = limits.timeLimit / speedUp;
                return DownloadPageOverTheNetwork(url, userAgent, faster);
            }))
    {
    }
    ~FasterDownloadClock() { SetPageDownloadHandler(std::move(m_previous)); }
    FasterDownloadClock(const FasterDownloadClock &) = delete;
    FasterDownloadClock &operator=(const FasterDownloadClock &) = delete;

    // The limits each download was asked for, in order.
    const QList<PageDownloadLimits> &Asked() const { return m_asked; }

private:
    QList<PageDownloadLimits> m_asked;
    PageDownloadHandler m_previous;
};
