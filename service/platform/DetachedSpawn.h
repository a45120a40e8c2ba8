#pragma once
// Starts a program detached from its caller, the way a service manager
// starts a service: in a session and process group of its own, with standard
// input, output and errors on /dev/null, the root folder as working folder,
// umask 022, default signal handling, no blocked signals, only the given
// environment and no descriptor of the caller but one.
//
// The program is a grandchild of the caller, so it never lingers as the
// caller's zombie; init (or the nearest subreaper) reaps it.
#include <string>
#include <sys/types.h>
#include <vector>

namespace pellorin {

struct TSpawnRequest {
    std::string Program;                // absolute path; not searched for
    std::vector<std::string> Arguments;  // after the program name
    std::vector<std::string> Environment;  // "NAME=value"
    // Becomes descriptor 3 of the program (inherited, not closed at exec);
    // the program's process id is written into it, replacing its contents.
    int PidFd = -1;
};

// Returns the program's process id once the program runs (its exec
// succeeded). Raises the service error of the errno that made the start
// fail: ENOENT (no such program) gives ERROR_FILE_NOT_FOUND, EACCES
// ERROR_ACCESS_DENIED, ENOEXEC ERROR_BAD_EXE_FORMAT.
pid_t SpawnDetached(const TSpawnRequest& request);

// The descriptor number the program finds TSpawnRequest::PidFd at.
inline constexpr int SpawnedPidFd = 3;

}  // namespace pellorin
