#include "core/config/MsMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/OSError.h"
#include "core/config/RegistryPaths.h"

namespace pellorin {

using Clock = std::chrono::steady_clock;

// One per lock file and process, shared by every TmsMutex of that name.
struct TNamedMutexState {
    std::string Path;
    int Fd = -1;
    pid_t Pid = 0;
    // Which thread of this process owns the mutex, and how often it waited.
    std::mutex Guard;
    std::condition_variable Freed;
    std::thread::id Owner;  // guarded by Guard
    int Depth = 0;          // guarded by Guard

    ~TNamedMutexState() {
        if (Fd >= 0) close(Fd);
    }
};

namespace {

// Longest pause between two tries of a mutex that has a finite time-out.
constexpr auto RetryPause = std::chrono::milliseconds(10);

int OpenLockFile(const std::string& path) {
    // Read access is enough for flock(), so a lock file made by another
    // account (the service's or a user's) can still be shared.
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw EOSError(errno);
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 0444) != 0444) fchmod(fd, 0644);
    return fd;
}

std::string LockFileName(const std::string& name) {
    std::string file = name;
    for (char& c : file)
        if (c == '/' || c == '\\') c = '_';
    return NamedObjectDir() + "/" + file + ".lock";
}

std::shared_ptr<TNamedMutexState> StateOf(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<TNamedMutexState>> states;
    std::lock_guard guard(lock);
    std::weak_ptr<TNamedMutexState>& known = states[path];
    std::shared_ptr<TNamedMutexState> state = known.lock();
    if (state && state->Pid == getpid()) return state;
    state = std::make_shared<TNamedMutexState>();
    state->Path = path;
    state->Fd = OpenLockFile(path);
    state->Pid = getpid();
    known = state;
    return state;
}

// A child made by fork() shares its parent's open lock file and with it the
// parent's lock; it needs its own. Closing the inherited descriptor leaves the
// parent's lock alone.
void ReopenAfterFork(TNamedMutexState& state) {
    if (state.Pid == getpid()) return;
    int fd = OpenLockFile(state.Path);
    close(state.Fd);
    state.Fd = fd;
    state.Pid = getpid();
}

TWaitResult LockFile(TNamedMutexState& state, int32_t timeOut, Clock::time_point deadline) {
    int operation = timeOut < 0 ? LOCK_EX : LOCK_EX | LOCK_NB;
    for (;;) {
        if (flock(state.Fd, operation) == 0) return TWaitResult::wrSignaled;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return TWaitResult::wrError;
        Clock::time_point now = Clock::now();
        if (now >= deadline) return TWaitResult::wrTimeout;
        // flock() has no time limit of its own; a finite wait tries again.
        std::this_thread::sleep_for(std::min<Clock::duration>(RetryPause, deadline - now));
    }
}

void GiveUpOwnership(TNamedMutexState& state) {
    {
        std::lock_guard guard(state.Guard);
        state.Owner = std::thread::id();
        state.Depth = 0;
    }
    state.Freed.notify_one();
}

}  // namespace

TmsMutex::TmsMutex(const std::string& name, int32_t timeOut) : FName(name), FState(StateOf(LockFileName(name))) {
    FTimeOut = timeOut;
    FHandle = FState->Fd;
}

TmsMutex::~TmsMutex() = default;

TWaitResult TmsMutex::WaitFor() {
    TNamedMutexState& state = *FState;
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(state.Guard);
    if (state.Owner == self) {
        ++state.Depth;
        return TWaitResult::wrSignaled;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(FTimeOut, 0));
    auto free = [&] { return state.Owner == std::thread::id(); };
    if (FTimeOut < 0)
        state.Freed.wait(guard, free);
    else if (!state.Freed.wait_until(guard, deadline, free))
        return TWaitResult::wrTimeout;
    state.Owner = self;
    state.Depth = 1;
    guard.unlock();

    // Only the owning thread touches the lock file from here on.
    TWaitResult result = TWaitResult::wrError;
    try {
        ReopenAfterFork(state);
        FHandle = state.Fd;
        result = LockFile(state, FTimeOut, deadline);
    } catch (const EOSError&) {
        result = TWaitResult::wrError;
    }
    if (result != TWaitResult::wrSignaled) GiveUpOwnership(state);
    return result;
}

void TmsMutex::Release() {
    TNamedMutexState& state = *FState;
    {
        std::lock_guard guard(state.Guard);
        if (state.Owner != std::this_thread::get_id()) throw EOSError(EPERM);
        if (--state.Depth > 0) return;
    }
    int result = flock(state.Fd, LOCK_UN);
    int error = errno;
    GiveUpOwnership(state);
    if (result != 0) throw EOSError(error);
}

}  // namespace pellorin
