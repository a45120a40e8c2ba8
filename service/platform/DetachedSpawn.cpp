#include "service/platform/DetachedSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "service/ServiceErrors.h"
#include "service/platform/Fd.h"

namespace pellorin {

namespace {

// What the pipe from the children carries: the program's pid, or the errno
// of a failed fork or exec. A successful exec closes the pipe silently.
struct TSpawnMessage {
    int Kind;  // KindPid or KindError
    int Value;
};
constexpr int KindPid = 1;
constexpr int KindError = 2;

// Descriptors the children keep stay above the numbers they set up.
constexpr int HighFd = 10;

class TArgv {
public:
    explicit TArgv(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) FPointers.push_back(const_cast<char*>(text.c_str()));
        FPointers.push_back(nullptr);
    }
    char* const* Get() const { return FPointers.data(); }

private:
    std::vector<char*> FPointers;
};

// Only async-signal-safe calls from here on: the caller may have threads.
void Send(int fd, int kind, int value) {
    TSpawnMessage message{kind, value};
    while (write(fd, &message, sizeof message) < 0 && errno == EINTR) {
    }
}

void WritePid(int fd) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    for (pid_t pid = getpid(); pid > 0; pid /= 10) *--p = static_cast<char>('0' + pid % 10);
    if (ftruncate(fd, 0) == 0) {
        while (pwrite(fd, p, static_cast<size_t>(end - p), 0) < 0 && errno == EINTR) {
        }
    }
}

void ResetSignals() {
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &deflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void MarkOthersCloseOnExec(int from) {
    if (close_range(static_cast<unsigned>(from), ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = from; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void RunProgram(const TSpawnRequest& request, const TArgv& argv, const TArgv& envp, int pipeFd) {
    setsid();
    ResetSignals();
    int devNull = open("/dev/null", O_RDWR);
    if (devNull < 0) {
        Send(pipeFd, KindError, errno);
        _exit(127);
    }
    for (int fd = 0; fd < 3; ++fd) dup2(devNull, fd);
    if (request.PidFd >= 0) {
        dup2(request.PidFd, SpawnedPidFd);  // the copy is not closed at exec
        WritePid(SpawnedPidFd);
    }
    MarkOthersCloseOnExec(SpawnedPidFd + 1);
    if (chdir("/") != 0) {
        Send(pipeFd, KindError, errno);
        _exit(127);
    }
    umask(022);
    execve(request.Program.c_str(), argv.Get(), envp.Get());
    Send(pipeFd, KindError, errno);
    _exit(127);
}

[[noreturn]] void RunIntermediate(const TSpawnRequest& request, const TArgv& argv, const TArgv& envp, int pipeFd) {
    pid_t pid = fork();
    if (pid == 0) RunProgram(request, argv, envp, pipeFd);
    Send(pipeFd, pid < 0 ? KindError : KindPid, pid < 0 ? errno : pid);
    _exit(0);
}

TFd HighCopy(int fd) {
    TFd copy(fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, HighFd));
    if (fd >= 0 && !copy.Valid()) throw ServiceErrorOfErrno(errno);
    return copy;
}

}  // namespace

pid_t SpawnDetached(const TSpawnRequest& request) {
    std::vector<std::string> args{request.Program};
    args.insert(args.end(), request.Arguments.begin(), request.Arguments.end());
    const TArgv argv(args), envp(request.Environment);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ServiceErrorOfErrno(errno);
    TFd readEnd(fds[0]), writeEnd(fds[1]);
    TFd pipeCopy = HighCopy(writeEnd.Get());
    TFd pidCopy = HighCopy(request.PidFd);
    TSpawnRequest childRequest = request;
    childRequest.PidFd = pidCopy.Get();

    pid_t intermediate = fork();
    if (intermediate < 0) throw ServiceErrorOfErrno(errno);
    if (intermediate == 0) RunIntermediate(childRequest, argv, envp, pipeCopy.Get());
    writeEnd.Reset();
    pipeCopy.Reset();
    while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }

    pid_t pid = 0;
    int error = 0;
    TSpawnMessage message{};
    for (;;) {
        ssize_t n = read(readEnd.Get(), &message, sizeof message);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof message)) break;  // closed: the program runs
        if (message.Kind == KindPid) pid = message.Value;
        if (message.Kind == KindError) error = message.Value;
    }
    if (error != 0) throw ServiceErrorOfErrno(error);
    if (pid <= 0) throw ServiceError(ERROR_INTERNAL_ERROR, "the service process did not start");
    return pid;
}

}  // namespace pellorin
