#pragma once
// The files through which a service started by the supervisor publishes its
// state, and the supervisor reads it:
//
//   <run folder>/<name>.pid     the service's process id. The service holds an
//                               flock() on it from its start to its end, so a
//                               free lock means no process of it is left, even
//                               after a crash; the number alone is never trusted.
//   <run folder>/<name>.status  the state word it published last ("running").
//
// The run folder is /run/pellorin, or "run" in the folder named by
// PELLORIN_REGISTRY_DIR when that is set (tests, portable runs), so a test's
// services never meet the machine's.
#include <chrono>
#include <string>
#include <sys/types.h>

#include "service/ServiceState.h"
#include "service/platform/Fd.h"

namespace pellorin {

std::string ServiceRunFolder();

class TServiceRunFiles {
public:
    explicit TServiceRunFiles(const std::string& name, std::string folder = ServiceRunFolder());

    const std::string& Folder() const { return FFolder; }
    const std::string& PidFile() const { return FPidFile; }
    const std::string& StatusFile() const { return FStatusFile; }

    // Stopped while no process holds the pid file's lock; otherwise the state
    // word published, start pending when there is none yet, and stop pending
    // for "stopped" (the process is ending but still there).
    TServiceState State() const;
    bool Locked() const;
    // The number in the pid file; 0 when there is none.
    pid_t Pid() const;

    void WriteState(TServiceState state) const;
    // Opens the pid file (creating it and the folder) and takes its lock; an
    // invalid TFd when another process holds it.
    TFd LockPidFile() const;
    // True when fd is an open descriptor of this pid file.
    bool IsPidFile(int fd) const;
    // When the service ends: state stopped, then the pid file removed. The
    // caller drops the lock after that; a new start may begin once the file is gone.
    void Clear() const;

private:
    std::string FFolder;
    std::string FPidFile;
    std::string FStatusFile;
};

// Wakes when something happens in a run folder: a state written, a file
// removed, or a pid file closed by the death of its holder.
class TRunFolderWatch {
public:
    explicit TRunFolderWatch(const std::string& folder);
    // False when the deadline passed first.
    bool Wait(std::chrono::steady_clock::time_point deadline);

private:
    TFd FInotify;
};

}  // namespace pellorin
