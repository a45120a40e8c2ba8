#include "service/platform/RunFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/StrUtils.h"
#include "core/config/RegistryPaths.h"
#include "service/ServiceErrors.h"
#include "service/platform/FileText.h"

namespace pellorin {

namespace {

constexpr const char* MachineRunFolder = "/run/pellorin";

}  // namespace

std::string ServiceRunFolder() {
    const char* dir = std::getenv(RegistryDirVariable);
    return dir && *dir ? std::string(dir) + "/run" : MachineRunFolder;
}

TServiceRunFiles::TServiceRunFiles(const std::string& name, std::string folder)
    : FFolder(std::move(folder)), FPidFile(FFolder + "/" + name + ".pid"), FStatusFile(FFolder + "/" + name + ".status") {}

bool TServiceRunFiles::Locked() const {
    TFd fd(open(FPidFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) return false;
    while (flock(fd.Get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return true;
        if (errno != EINTR) throw ServiceErrorOfErrno(errno);
    }
    return false;
}

TServiceState TServiceRunFiles::State() const {
    if (!Locked()) return TServiceState::Stopped;
    std::optional<std::string> word = ReadFileText(FStatusFile);
    auto state = word ? ServiceStateOfText(Trim(*word)) : std::nullopt;
    // Reported stopped but still holding the lock: it is on its way out.
    if (state == TServiceState::Stopped) return TServiceState::StopPending;
    return state.value_or(TServiceState::StartPending);
}

pid_t TServiceRunFiles::Pid() const {
    std::optional<std::string> text = ReadFileText(FPidFile);
    int64_t pid = 0;
    if (!text || !TryStrToInt64(Trim(*text), pid) || pid <= 0 || pid > INT32_MAX) return 0;
    return static_cast<pid_t>(pid);
}

void TServiceRunFiles::WriteState(TServiceState state) const {
    MakeFolders(FFolder, 0755);
    WriteFileText(FStatusFile, std::string(ServiceStateText(state)) + "\n", 0644);
}

TFd TServiceRunFiles::LockPidFile() const {
    MakeFolders(FFolder, 0755);
    TFd fd(open(FPidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd.Valid()) throw ServiceErrorOfErrno(errno);
    while (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return TFd();
        if (errno != EINTR) throw ServiceErrorOfErrno(errno);
    }
    return fd;
}

bool TServiceRunFiles::IsPidFile(int fd) const {
    struct stat byFd {}, byName {};
    return fstat(fd, &byFd) == 0 && stat(FPidFile.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

void TServiceRunFiles::Clear() const {
    WriteState(TServiceState::Stopped);
    if (unlink(FPidFile.c_str()) != 0 && errno != ENOENT) throw ServiceErrorOfErrno(errno);
}

TRunFolderWatch::TRunFolderWatch(const std::string& folder) : FInotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (!FInotify.Valid()) throw ServiceErrorOfErrno(errno);
    MakeFolders(folder, 0755);
    // Closing a file opened for writing is what the death of a pid file's
    // holder looks like here; reads of the folder (IN_CLOSE_NOWRITE) are not watched.
    const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB;
    if (inotify_add_watch(FInotify.Get(), folder.c_str(), events) < 0) throw ServiceErrorOfErrno(errno);
}

bool TRunFolderWatch::Wait(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{FInotify.Get(), POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) throw ServiceErrorOfErrno(errno);
        if (ready <= 0) continue;
        alignas(inotify_event) char buffer[4096];
        while (read(FInotify.Get(), buffer, sizeof buffer) > 0) {
        }
        return true;
    }
}

}  // namespace pellorin
