#pragma once
// Helpers of the pellorinnt tests: the real program in a process of its own,
// and a program folder with its users file and log folder.
//
// Every test runs in a TServiceTestEnvironment: its own registry folder
// (PELLORIN_REGISTRY_DIR), its own folder for the notification blocks and
// windows (PELLORIN_IPC_DIR) and the supervisor as service manager; the
// processes started inherit them.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/accounts/User.h"
#include "core/config/ServerRegistry.h"
#include "core/ipc/tests/IpcTestSupport.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin::test {

// Long enough for a loaded machine running sanitizer builds; every wait ends
// as soon as its event is there.
inline constexpr int kEventWaitMs = 60000;

class TServiceTestEnvironment {
public:
    TServiceTestEnvironment();
    ~TServiceTestEnvironment();

    const std::string& RegistryPath() const { return FRegistry.Path(); }
    // The folder of the notification blocks and windows.
    const TIpcTestFolder& Ipc() const { return FIpc; }
    // The service's settings, written the way the service manager window does.
    TServerRegistry& Settings() { return *FSettings; }
    // "Program Path" in the machine settings (only the installer writes it).
    void SetProgramPathSetting(const std::string& folder);

private:
    TServiceTestFolder FRegistry;
    TIpcTestFolder FIpc;
    std::unique_ptr<TServerRegistry> FSettings;
};

// A temporary program folder.
class TProgramFolder {
public:
    // withLogs: with the folder "_logs".
    explicit TProgramFolder(bool withLogs = true);
    ~TProgramFolder();
    TProgramFolder(const TProgramFolder&) = delete;
    TProgramFolder& operator=(const TProgramFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path LogFolder() const { return FPath / "_logs"; }
    // Today's log file and its bytes ("" when it does not exist).
    std::filesystem::path LogFile() const;
    std::string LogFileText() const;

    // Replaces "users.dat" by these accounts.
    void WriteUsers(const std::vector<TUser>& users);
    // A read-only account (read and list) whose home is a new folder
    // "homes/<name>" holding the file "hello.txt".
    TUser Account(const std::string& name, const std::string& password);

private:
    std::filesystem::path FPath;
};

// pellorinnt started with the arguments; standard output is read by the
// test, standard error goes to a file. LC_ALL=C in its environment, so dates
// and times have the C locale's form. Extra "NAME=value" entries are added to
// the environment.
class TServiceProcess {
public:
    explicit TServiceProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
    ~TServiceProcess();  // kills it when it still runs
    TServiceProcess(const TServiceProcess&) = delete;
    TServiceProcess& operator=(const TServiceProcess&) = delete;

    pid_t Pid() const { return FPid; }
    // Waits until a line of standard output contains text; the line's text
    // after its time stamp, "" when none came in time or the output ended.
    std::string WaitForLine(const std::string& text, int timeoutMs = kEventWaitMs);
    // The texts of the lines read so far, without their time stamps.
    std::vector<std::string> Lines() const { return FLines; }
    // The whole lines read so far.
    const std::vector<std::string>& RawLines() const { return FRawLines; }
    // The port of the first start line ("Listening on port N" or
    // "Listening on a.b.c.d:N"); 0 when it did not come.
    int WaitForPort();
    void Signal(int signal);
    // The exit status; -1 when it died by a signal or did not end in time.
    int Wait(int timeoutMs = kEventWaitMs);
    // SIGTERM, then Wait.
    int Stop() {
        Signal(15);
        return Wait();
    }
    std::string Stderr() const;

private:
    bool ReadMore(int timeoutMs);

    pid_t FPid = -1;
    int FOutput = -1;
    int FPidFd = -1;
    bool FReaped = false;
    bool FOutputEnded = false;
    std::string FPending;
    std::vector<std::string> FRawLines;
    std::vector<std::string> FLines;
    std::string FStderrFile;
};

// The path of the pellorinnt program under test.
std::string ServiceProgramFile();
// "Listening on port 4711" or "Listening on 127.0.0.2:4711": 4711.
int PortOfStartLine(const std::string& line);
// A port taken by a listening socket for as long as the object lives.
class TTakenPort {
public:
    explicit TTakenPort(const std::string& address = "127.0.0.1");
    ~TTakenPort();
    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};

}  // namespace pellorin::test
