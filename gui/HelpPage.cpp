/*
 * Looks for the language's page first, then the plain one, and turns the path into a URL.
 */
#include "gui/HelpPage.h"

#include "localization/CaseInsensitiveFile.h"

QUrl HelpPageUrl(const QString &folder, const QString &baseName, const QString &code)
{
    const QString languagePage = FindFileIgnoringCase(folder, baseName + u'_' + code + QStringLiteral(".htm"));
    if (!languagePage.isEmpty())
        return QUrl::fromLocalFile(languagePage);
    const QString fallbackName = baseName + QStringLiteral(".htm");
    const QString fallbackPage = FindFileIgnoringCase(folder, fallbackName);
    // With neither found, the plain name is joined to the folder as it stands.
    return QUrl::fromLocalFile(fallbackPage.isEmpty() ? folder + u'/' + fallbackName : fallbackPage);
}
