// Profile-file reading and writing ("key=value" lines under "[section]" headers), the stand-in for
// the platform's private profile functions. Section and key names match without regard to case.
#ifndef MORTISE_PROFILE_H
#define MORTISE_PROFILE_H

#include <cstddef>
#include <string>

namespace mortise {

// The integer value of the key (leading white space, optional sign, decimal digits), or nDefault
// when the file, the section or the key is missing.
int ProfileGetInt(const char *lpszSection, const char *lpszKey, int nDefault, const std::string &path);

// The key's value without surrounding blanks and without one pair of enclosing quotes, cut to
// nSize - 1 characters; lpszDefault (cut alike) when the file, the section or the key is missing.
std::string ProfileGetString(const char *lpszSection, const char *lpszKey, const char *lpszDefault, size_t nSize,
                             const std::string &path);

// Sets the key (adding the section and the key when missing) and replaces the file as a whole: the
// new text goes to a temporary file in the same folder, is flushed to disk and renamed over the old
// one, so the file is never left half written. The folder is created when missing. False on failure,
// with the old file unchanged.
bool ProfileWriteString(const char *lpszSection, const char *lpszKey, const char *lpszValue, const std::string &path);

} // namespace mortise

#endif
