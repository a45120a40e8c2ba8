#include "core/ftp/platform/ConsoleRunner.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "core/base/Exception.h"
#include "core/ftp/platform/UniqueFd.h"

extern char** environ;

namespace pellorin {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void RaiseErrorNo(const char* before, int error, const char* after) {
    throw Exception(std::string(before) + std::to_string(error) + after);
}

std::string TemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env != nullptr && *env != '\0') ? env : "/tmp";
    if (dir.size() + sizeof("/msXXXXXX") > PATH_MAX) throw Exception("Error getting temporary path");
    return dir;
}

// The output file: created with the "ms" prefix and unlinked at once, so it
// disappears with the last descriptor whatever happens next.
TUniqueFd CreateOutputFile() {
    std::string name = TemporaryDirectory() + "/msXXXXXX";
    TUniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd.Valid()) throw Exception("Error creating temporary file");
    ::unlink(name.c_str());
    return fd;
}

class TSpawnSetup {
public:
    explicit TSpawnSetup(int outputFd) {
        posix_spawn_file_actions_init(&FActions);
        posix_spawnattr_init(&FAttributes);
        posix_spawn_file_actions_addopen(&FActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&FActions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&FActions, outputFd, STDERR_FILENO);
        // Own process group (so the time limit can kill everything it
        // started), no blocked signals and default handlers: the server's own
        // signal settings (SIGPIPE ignored, say) are no business of the child.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setpgroup(&FAttributes, 0);
        posix_spawnattr_setsigmask(&FAttributes, &none);
        posix_spawnattr_setsigdefault(&FAttributes, &all);
        posix_spawnattr_setflags(&FAttributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~TSpawnSetup() {
        posix_spawnattr_destroy(&FAttributes);
        posix_spawn_file_actions_destroy(&FActions);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        int error = posix_spawn(&pid, program.c_str(), &FActions, &FAttributes, argv.data(), environ);
        if (error != 0) RaiseErrorNo("Error no ", error, " calling CreateProcess");
        return pid;
    }

private:
    posix_spawn_file_actions_t FActions;
    posix_spawnattr_t FAttributes;
};

// Collects the child's status; the child is known to have ended or been
// killed, so this does not wait long.
void Reap(pid_t pid, TConsoleResult& result) {
    int status = 0;
    pid_t got;
    do got = ::waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != pid) return;
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
}

void KillGroupAndReap(pid_t pid, TConsoleResult& result) {
    ::kill(-pid, SIGKILL);
    Reap(pid, result);
}

// Waits on a pidfd until the child ends or the deadline passes; true when
// it ended. A failing wait kills the child before raising.
bool WaitForExit(pid_t pid, std::int64_t milliseconds, TConsoleResult& result) {
    TUniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    int error = errno;
    if (!pidFd.Valid()) {
        KillGroupAndReap(pid, result);
        RaiseErrorNo("Error no ", error, " waiting for the console application to terminate");
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(milliseconds, 0));
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watch{pidFd.Get(), POLLIN, 0};
        int ready = ::poll(&watch, 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX)));
        if (ready > 0) return true;
        if (ready == 0 && Clock::now() >= deadline) return false;
        if (ready < 0 && errno != EINTR) {
            error = errno;
            KillGroupAndReap(pid, result);
            RaiseErrorNo("Error no ", error, " waiting for the console application to terminate");
        }
    }
}

std::vector<std::string> ReadLines(int fd) {
    std::string text;
    char buffer[8192];
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TConsoleResult RunConsole(const std::string& program, const std::vector<std::string>& arguments,
                          std::int64_t milliseconds) {
    TUniqueFd output = CreateOutputFile();
    pid_t pid = TSpawnSetup(output.Get()).Spawn(program, arguments);
    TConsoleResult result;
    if (WaitForExit(pid, milliseconds, result)) {
        Reap(pid, result);
    } else {
        result.Killed = true;
        KillGroupAndReap(pid, result);
    }
    result.Lines = ReadLines(output.Get());
    return result;
}

TConsoleResult RunShellCommand(const std::string& text, std::int64_t milliseconds) {
    const char* comspec = std::getenv("COMSPEC");
    std::string interpreter = (comspec != nullptr && *comspec != '\0') ? comspec : "/bin/sh";
    return RunConsole(interpreter, {"-c", text}, milliseconds);
}

TConsoleResult RunProgramLine(std::string_view text, std::int64_t milliseconds) {
    std::vector<std::string> words = SplitCommandLine(text);
    std::string program = words.empty() ? std::string() : words.front();
    if (!words.empty()) words.erase(words.begin());
    return RunConsole(program, words, milliseconds);
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace pellorin
