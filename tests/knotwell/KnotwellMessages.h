// knotwell's messages as the tests expect them, for the tests of its output and of its faults.
#pragma once

#include <string>

namespace knotwelltest {

inline constexpr int kFailureExit = 255; // -1 as a shell sees it
inline const std::string kUsage = "usage: knotwell <srcfile1> [<srcfile2>...] <dstfile>\n";
inline const std::string kDone = "\rknotwell: 100 percent complete";

inline std::string OpenFailed(const std::string &name)
{
    return "knotwell: unable to open file: " + name + "\n";
}
inline std::string CreateFailed(const std::string &name)
{
    return "knotwell: unable to create file: " + name + "\n";
}
inline std::string CopyFailed(const std::string &name)
{
    return "knotwell: unable to copy file: " + name + "\n";
}
// The reason told before a failure's message: the file it concerns and why.
inline std::string Why(const std::string &name, const std::string &reason)
{
    return "knotwell: " + name + ": " + reason + "\n";
}

} // namespace knotwelltest
