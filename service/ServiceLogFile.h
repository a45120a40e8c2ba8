#pragma once
// The service's daily log files: "_logs/yyyymmdd.txt" below the program
// folder, one line per log line: short date, a blank, long time, " - ", the
// text, then CR LF (LocalTimeText.h).
//
// AppendLogLine opens the file for appending (creating the file, never its
// folder), writes the one line and closes it again, so other programs may
// read, move or delete the file at any time. Raises EInOutError naming the
// file and the system's reason when it cannot be opened or written.
#include <ctime>
#include <string>

namespace pellorin {

// programPath ends in "/".
std::string LogFileName(const std::string& programPath, const std::tm& when);
// The line without its end.
std::string LogLineText(const std::string& text, const std::tm& when);
void AppendLogLine(const std::string& fileName, const std::string& line);

}  // namespace pellorin
