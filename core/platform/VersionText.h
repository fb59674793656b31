// The program's version and the version texts of the update check: padding for an ordinal
// comparison and the published version picked out of the home page. No network, no widgets.
#pragma once

#include <QString>

namespace versiontext {

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};

// The version the build was made with (major.minor.build.revision).
ProgramVersion Program();

// Parses "a.b.c.d" (missing parts are 0); returns false when a part is not a decimal number.
bool ParseProgramVersion(const QString &text, ProgramVersion *out);

// What --version prints: "<program> major.minor.build.revision" and a line feed.
QString VersionLine(const QString &program);

// "major.minor.revision", each part in decimal without blanks: what the update check compares.
QString RunningVersionText(const ProgramVersion &version);

struct PadResult {
    QString padded;      // empty when the version is unusable
    bool failed = false; // the version could not be split into parts (reported by the caller)
};

// Each "."-separated part as a number with at least four digits ("7" -> "0007"); a version
// shorter than four characters, or with an empty part, is no version; one without "." fails.
PadResult PadVersion(const QString &version);

// The run of digits and dots at the published-version place of the home page (unpadded); empty
// when the page is too short or the place holds none.
QString VersionRunFromPage(const QString &page);

} // namespace versiontext
