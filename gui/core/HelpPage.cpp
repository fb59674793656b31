/*
 * Picks the help page for a language and derives the help browser's rectangle from the corrected
 * window size.
 */
#include "HelpPage.h"

#include <QFileInfo>

QUrl HelpPageUrl(const QString &folder, const QString &baseName, const QString &code)
{
    const QString languagePage = folder + u'/' + baseName + u'_' + code + QStringLiteral(".htm");
    if (QFileInfo(languagePage).isFile())
        return QUrl::fromLocalFile(languagePage);
    // The page without a code serves a language that has no page file of its own.
    return QUrl::fromLocalFile(folder + u'/' + baseName + QStringLiteral(".htm"));
}

bool ApplyHelpResizeRules(FormState state, TwipsRect &window, TwipsRect *browser)
{
    // Neither rectangle is touched here, so the caller must not use `browser` after false.
    if (state == FormState::Minimized)
        return false;
    if (window.width < kHelpMinimumOuterWidth)
        window.width = kHelpMinimumOuterWidth;
    if (window.height < kHelpMinimumOuterHeight)
        window.height = kHelpMinimumOuterHeight;
    *browser = {100, 1, window.width - 200, window.height - 400};
    return true;
}
