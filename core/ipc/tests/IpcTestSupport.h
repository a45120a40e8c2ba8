#pragma once
// Helpers for the tests of this folder: a private folder for blocks and
// endpoints, a recorder of what a receiver was told, and forked children.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/ipc/NotificationReceiver.h"

namespace pellorin::test {

// A fresh folder that PELLORIN_IPC_DIR points to while the object lives.
class TIpcTestFolder {
public:
    TIpcTestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellorin-ipc-XXXXXX").string();
        FPath = mkdtemp(pattern.data());
        setenv("PELLORIN_IPC_DIR", FPath.c_str(), 1);
    }
    ~TIpcTestFolder() {
        unsetenv("PELLORIN_IPC_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }
    std::string PathOf(const std::string& name) const { return FPath + "/" + name; }
    bool Has(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }

private:
    std::string FPath;
};

// What a receiver's handlers were called with, one line per call.
class TEventLog {
public:
    void Add(std::string event) {
        {
            std::lock_guard lock(FLock);
            FEvents.push_back(std::move(event));
        }
        FChanged.notify_all();
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(FLock);
        return FEvents;
    }
    // Bounded wait for a number of events; false when they did not come.
    bool WaitFor(size_t count) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(30), [&] { return FEvents.size() >= count; });
    }

    // Records every handler of the receiver as "<kind>:<args joined by |>".
    void Attach(TNotificationReceiver& receiver) {
        receiver.OnLogLine = [this](const std::string& line) { Add("log:" + line); };
        receiver.OnServiceStarted = [this] { Add("started"); };
        receiver.OnServiceStopped = [this] { Add("stopped"); };
        receiver.OnConnectionStart = [this](const std::string& host, const std::string& id, const std::string& since) {
            Add("start:" + host + "|" + id + "|" + since);
        };
        receiver.OnConnectionEnd = [this](const std::string& id) { Add("end:" + id); };
        receiver.OnSessionUser = [this](const std::string& id, const std::string& user) {
            Add("user:" + id + "|" + user);
        };
        receiver.OnLastCommand = [this](const std::string& id, const std::string& command) {
            Add("command:" + id + "|" + command);
        };
        receiver.OnShowWindow = [this] { Add("show"); };
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FEvents;
};

// A forked child running body; its exit status is body's result. Fork only
// while the test process runs no other thread.
class TChildProcess {
public:
    explicit TChildProcess(const std::function<int()>& body) {
        FPid = fork();
        if (FPid == 0) _exit(body());
    }
    ~TChildProcess() {
        if (FPid > 0 && !FReaped) {
            kill(FPid, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return FPid; }
    // Stops the child and returns once all its threads have stopped.
    bool Stop() {
        int status = 0;
        if (kill(FPid, SIGSTOP) != 0) return false;
        while (waitpid(FPid, &status, WUNTRACED) < 0)
            if (errno != EINTR) return false;
        return WIFSTOPPED(status);
    }
    // The exit code, or -1 when the child died by a signal.
    int Wait() {
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t FPid;
    bool FReaped = false;
};

// A pipe for a few bytes between parent and child.
class TPipe {
public:
    TPipe() {
        if (pipe2(FEnds, O_CLOEXEC) != 0) FEnds[0] = FEnds[1] = -1;
    }
    ~TPipe() {
        close(FEnds[0]);
        close(FEnds[1]);
    }
    template <typename T>
    void Put(const T& value) {
        [[maybe_unused]] ssize_t n = write(FEnds[1], &value, sizeof value);
    }
    // Waits (bounded) until the value arrives; false when it does not.
    template <typename T>
    bool Take(T& value) {
        pollfd entry{FEnds[0], POLLIN, 0};
        if (poll(&entry, 1, 30000) != 1) return false;
        return read(FEnds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }

private:
    int FEnds[2];
};

}  // namespace pellorin::test
