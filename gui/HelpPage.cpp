#include "HelpPage.h"

#include "CaseInsensitiveFile.h"

QUrl HelpPageUrl(const QString &folder, const QString &baseName, const QString &code)
{
    const QString languagePage = FindFileIgnoringCase(folder, baseName + u'_' + code + QStringLiteral(".htm"));
    if (!languagePage.isEmpty())
        return QUrl::fromLocalFile(languagePage);
    const QString fallbackName = baseName + QStringLiteral(".htm");
    const QString fallbackPage = FindFileIgnoringCase(folder, fallbackName);
    return QUrl::fromLocalFile(fallbackPage.isEmpty() ? folder + u'/' + fallbackName : fallbackPage);
}

bool ApplyHelpResizeRules(FormState state, TwipsRect &window, TwipsRect *browser)
{
    if (state == FormState::Minimized)
        return false;
    if (window.width < kHelpMinimumOuterWidth)
        window.width = kHelpMinimumOuterWidth;
    if (window.height < kHelpMinimumOuterHeight)
        window.height = kHelpMinimumOuterHeight;
    *browser = {100, 1, window.width - 200, window.height - 400};
    return true;
}
