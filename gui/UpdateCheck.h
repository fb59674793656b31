// The version check: asks the program's home page for the published version and tells the user
// whether a newer one exists, offering to open the page.
#pragma once

#include <QString>

// Runs one check, start to end, and tells the outcome in a message box. The windows go on
// answering while the page downloads; a request made meanwhile is ignored.
void CheckForUpdatedVersion();

// http://<tools host>/App_Quillsong.htm. The host is the built-in one unless the user's settings
// name another ("ToolsHost" in section "Settings", a host name with an optional port).
QString GetHomePageUrl();

// The padded published version on the page at `address`, or an empty text.
QString GetVersionFromPage(const QString &address);

// The whole page at `address` as text, or an empty text when it cannot be read within the limits.
// A busy cursor shows while it downloads.
QString GetUrlText(const QString &address);

// Each "."-separated part padded to four digits; an empty text for a version shorter than four
// characters. A version that cannot be split shows an error box and gives an empty text.
QString PadVersionString(const QString &version);
