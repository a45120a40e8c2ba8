#pragma once
// The service program pellorinnt: its command line and its run.
//
//   pellorinnt [--foreground] [--program-path DIR] [--port N]
//
// Started by systemd (Type=notify) or by the suite's supervisor it runs the
// FTP service and reports its state to them (ServiceStateReporter.h); with
// --foreground a person runs it at a terminal and sees every log line on
// standard output too. --program-path stands in for the "Program Path"
// setting and --port for "FTP Port" (0: a port the system chooses, named in
// the start line).
//
// The run: the service module is created, started (a failed start ends the
// program with exit status 1 after its "Error starting server: " line), and
// runs until SIGTERM or SIGINT (also SIGHUP in the foreground) stops it; then
// its live sessions are ended and it is destroyed. Exit status 0 after a
// stop, 1 when it could not be created or started or its users file cannot be
// used, 2 for a wrong command line.
#include <optional>
#include <string>
#include <vector>

#include "core/base/Exception.h"

namespace pellorin {

struct TServiceProgramOptions {
    bool Foreground = false;
    bool Help = false;
    std::optional<std::string> ProgramPath;
    std::optional<int> Port;
};

// A command line that cannot be used; the message says why.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

// The arguments after the program name. Raises EUsageError.
TServiceProgramOptions ParseServiceProgramOptions(const std::vector<std::string>& args);
std::string ServiceProgramUsage();

// Runs the service on the calling (main) thread, before any other thread of
// the program has started; the exit status.
int RunServiceProgram(const TServiceProgramOptions& options);

}  // namespace pellorin
