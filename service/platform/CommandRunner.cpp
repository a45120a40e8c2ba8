#include "service/platform/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "service/ServiceErrors.h"
#include "service/platform/Fd.h"

extern char** environ;

namespace pellorin {

namespace {

constexpr size_t MaxOutput = 64 * 1024;

class TSpawnActions {
public:
    TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    TSpawnActions(const TSpawnActions&) = delete;
    TSpawnActions& operator=(const TSpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

pid_t Start(const std::vector<std::string>& argv, int outputFd) {
    TSpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), outputFd, 1);
    posix_spawn_file_actions_adddup2(actions.Get(), outputFd, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, args[0], actions.Get(), nullptr, args.data(), environ);
    if (error != 0) throw ServiceErrorOfErrno(error);
    return pid;
}

// Reads until the program closes its end or the deadline passes; false on time-out.
bool Collect(int fd, std::string& output, std::chrono::steady_clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        if (ready < 0) return true;  // poll itself failed: keep what came
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        output.append(buffer, std::min(static_cast<size_t>(n), MaxOutput - std::min(MaxOutput, output.size())));
    }
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

TCommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeOut) {
    if (argv.empty()) throw ServiceError(ERROR_INVALID_PARAMETER);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ServiceErrorOfErrno(errno);
    TFd readEnd(fds[0]), writeEnd(fds[1]);
    pid_t pid = Start(argv, writeEnd.Get());
    writeEnd.Reset();
    TCommandResult result;
    bool finished = Collect(readEnd.Get(), result.Output, std::chrono::steady_clock::now() + timeOut);
    if (!finished) kill(pid, SIGKILL);
    result.ExitCode = WaitExit(pid);
    if (!finished) throw ServiceError(ERROR_SERVICE_REQUEST_TIMEOUT, argv[0] + " did not finish in time");
    return result;
}

}  // namespace pellorin
