#pragma once
// Runs a console program for SITE DOSSHELL and SITE EXEC and captures what it
// writes. Runs on the calling (session) thread and blocks it until the
// program ends or its time limit runs out.
//
// Standard output and standard error both go to one temporary file named
// "ms..." in $TMPDIR (default /tmp), which is unlinked as soon as it is
// created, so nothing is left behind on any path. Standard input is /dev/null.
// The program runs in a process group of its own with default signal
// handling; when the time limit runs out the whole group is killed and the
// output written so far is still returned.
//
// Failures raise pellorin::Exception with these texts:
//   "Error getting temporary path"
//   "Error creating temporary file"
//   "Error no N calling CreateProcess"   (N = errno, e.g. 2 for a missing program)
//   "Error no N waiting for the console application to terminate"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

// Text for a program stopped at its time limit (the session's error reply).
inline constexpr std::string_view kConsoleTimedOutMessage = "Timed out while waiting for completion";

struct TConsoleResult {
    int ExitCode = -1;   // exit status of a program that ended normally, else -1
    int Signal = 0;      // signal that ended the program, 0 when it exited
    bool Killed = false; // the time limit ran out and the process group was killed
    std::vector<std::string> Lines;  // captured output, line ends removed
};

// Starts program (used as given: no search along PATH) with the arguments
// (argv[1]...; argv[0] is program) and waits at most milliseconds.
TConsoleResult RunConsole(const std::string& program, const std::vector<std::string>& arguments,
                          std::int64_t milliseconds);

// SITE DOSSHELL: the command interpreter named by $COMSPEC, else /bin/sh,
// with "-c" and text.
TConsoleResult RunShellCommand(const std::string& text, std::int64_t milliseconds);

// SITE EXEC: the first word of text is the program file, the other words its
// arguments (blanks separate words; double quotes group blanks into a word).
TConsoleResult RunProgramLine(std::string_view text, std::int64_t milliseconds);

// The words of a command line as RunProgramLine splits them.
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace pellorin
