// The report for a program that runs knotwell: every message of the join and its reasons, with
// every detail, on a channel of the program's own that the user's "trace.ini" neither silences
// nor redirects.
#pragma once

#include <sys/stat.h>

namespace knotwell {

// The name of the environment variable that asks for the report: the number of an open descriptor,
// inherited from the program that runs knotwell, to write it to.
inline constexpr char kReportVariable[] = "KNOTWELL_REPORT_FD";

// Starts the report when the environment asks for one. The value must be a decimal number naming a
// descriptor that is open for writing and is none of standard input, output and error; anything else
// is ignored and knotwell runs without a report. True when the report runs.
//
// The report holds the messages of levels 1 to 3 as they are traced, one a line (each already ends
// in a line feed; one cut short at the trace buffer's size gets its own), except what only a person
// at the console needs: the progress reports and the position lines (see OffTheReport).
//
// No write of the report ever waits: where one would (a pipe nobody reads), or fails, the rest of
// the report is dropped and the join goes on as without one.
bool StartReport();

// After a join that put its destination in place: the report's last line names the file it wrote,
// so that the program that runs knotwell can tell it from one that has replaced it since, e.g.
// "knotwell: destination written: device 2049, inode 1234567, 27322 bytes, modified 1766061296.123456789".
void ReportWritten(const struct stat &file);

// While one lives, the messages its thread traces stay off the report.
class OffTheReport {
public:
    OffTheReport();
    ~OffTheReport();
    OffTheReport(const OffTheReport &) = delete;
    OffTheReport &operator=(const OffTheReport &) = delete;
};

} // namespace knotwell
