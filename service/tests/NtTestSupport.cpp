#include "service/tests/NtTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/accounts/UserList.h"
#include "core/config/MsRegIniFile.h"
#include "service/LocalTimeText.h"
#include "service/ServiceLogFile.h"

extern char** environ;

namespace pellorin::test {

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

int MillisecondsUntil(TClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

fs::path MakeTempFolder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string TextAfterStamp(const std::string& line) {
    size_t dash = line.find(" - ");
    return dash == std::string::npos ? line : line.substr(dash + 3);
}

}  // namespace

// ---- TServiceTestEnvironment ----

TServiceTestEnvironment::TServiceTestEnvironment()
    : FSettings(std::make_unique<TServerRegistry>(TRegistryHost::Applet)) {}

TServiceTestEnvironment::~TServiceTestEnvironment() = default;

void TServiceTestEnvironment::SetProgramPathSetting(const std::string& folder) {
    TmsRegIniFile(ServerRegistryKey, HKEY_LOCAL_MACHINE, TRegAccess::All).WriteString("Setup", "Program Path", folder);
}

// ---- TProgramFolder ----

TProgramFolder::TProgramFolder(bool withLogs) : FPath(MakeTempFolder("pellorinnt-test-")) {
    if (withLogs) fs::create_directory(LogFolder());
}

TProgramFolder::~TProgramFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

fs::path TProgramFolder::LogFile() const {
    return LogFileName(FPath.string() + "/", LocalTime(std::time(nullptr)));
}

std::string TProgramFolder::LogFileText() const { return ReadFile(LogFile().string()); }

void TProgramFolder::WriteUsers(const std::vector<TUser>& users) {
    TUserList list;
    for (const TUser& user : users) list.Add(user);
    list.SaveToFile((FPath / "users.dat").string());
}

TUser TProgramFolder::Account(const std::string& name, const std::string& password) {
    fs::path home = FPath / "homes" / name;
    fs::create_directories(home);
    WriteFile((home / "hello.txt").string(), "hello from " + name + "\n");
    TUser user;
    user.UserName = name;
    user.Password = password;
    user.HomeDirectory = home.string();
    user.ReadAccess = user.ListAccess = true;
    return user;
}

// ---- TServiceProcess ----

std::string ServiceProgramFile() { return PELLORINNT; }

TServiceProcess::TServiceProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    static int counter = 0;
    FStderrFile = (fs::temp_directory_path() /
                   ("pellorinnt-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".txt"))
                      .string();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, FStderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv{ServiceProgramFile()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** var = environ; *var; ++var) env.emplace_back(*var);
    env.emplace_back("LC_ALL=C");
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argvPointers, envPointers;
    for (std::string& arg : argv) argvPointers.push_back(arg.data());
    for (std::string& var : env) envPointers.push_back(var.data());
    argvPointers.push_back(nullptr);
    envPointers.push_back(nullptr);

    int result = posix_spawn(&FPid, argv[0].c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    FOutput = ends[0];
    if (result != 0) {
        FPid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
    fcntl(FOutput, F_SETFL, O_NONBLOCK);
    FPidFd = static_cast<int>(syscall(SYS_pidfd_open, FPid, 0));
}

TServiceProcess::~TServiceProcess() {
    if (FPid > 0 && !FReaped) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    close(FOutput);
    if (FPidFd >= 0) close(FPidFd);
    unlink(FStderrFile.c_str());
}

bool TServiceProcess::ReadMore(int timeoutMs) {
    if (FOutputEnded) return false;
    pollfd entry{FOutput, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(FOutput, buffer, sizeof buffer);
    if (n <= 0) {
        FOutputEnded = n == 0;
        return false;
    }
    FPending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = FPending.find('\n')) != std::string::npos; FPending.erase(0, end + 1)) {
        FRawLines.push_back(FPending.substr(0, end));
        FLines.push_back(TextAfterStamp(FRawLines.back()));
    }
    return true;
}

std::string TServiceProcess::WaitForLine(const std::string& text, int timeoutMs) {
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    size_t checked = 0;
    for (;;) {
        for (; checked < FLines.size(); ++checked)
            if (FLines[checked].find(text) != std::string::npos) return FLines[checked];
        if (FOutputEnded || MillisecondsUntil(deadline) == 0) return "";
        ReadMore(MillisecondsUntil(deadline));
    }
}

int TServiceProcess::WaitForPort() { return PortOfStartLine(WaitForLine("FTP Server started. Listening on ")); }

void TServiceProcess::Signal(int signal) {
    if (FPid > 0 && !FReaped) kill(FPid, signal);
}

int TServiceProcess::Wait(int timeoutMs) {
    if (FReaped) return -1;
    pollfd entry{FPidFd, POLLIN, 0};
    if (FPidFd < 0 || poll(&entry, 1, timeoutMs) != 1) return -1;
    int status = 0;
    if (waitpid(FPid, &status, 0) != FPid) return -1;
    FReaped = true;
    // What is left of the output is there now.
    while (ReadMore(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TServiceProcess::Stderr() const { return ReadFile(FStderrFile); }

int PortOfStartLine(const std::string& line) {
    size_t colon = line.rfind(':');
    size_t blank = line.rfind(' ');
    size_t start = colon != std::string::npos && colon > blank ? colon + 1 : blank + 1;
    return blank == std::string::npos ? 0 : std::atoi(line.c_str() + start);
}

// ---- TTakenPort ----

TTakenPort::TTakenPort(const std::string& address) : FFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(FFd, 4) != 0 ||
        getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("cannot take a port");
    FPort = ntohs(local.sin_port);
}

TTakenPort::~TTakenPort() { close(FFd); }

}  // namespace pellorin::test
