#include "service/platform/SystemdServiceManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/base/StrUtils.h"
#include "service/ServiceErrors.h"
#include "service/platform/FileText.h"
#include "service/platform/UnitFile.h"

namespace pellorin {

namespace {

using namespace std::chrono_literals;

// systemd has no event we could wait on without a bus connection; its state
// is asked again at this pace.
constexpr auto StatePollInterval = 200ms;
constexpr auto KillWait = 30s;

std::string Unit(const std::string& name) { return name + ".service"; }

std::string FirstLine(const std::string& text) { return Trim(text.substr(0, text.find('\n'))); }

int ErrorOfMessage(const std::string& output) {
    const std::string text = LowerCase(output);
    for (const char* denied : {"access denied", "permission denied", "authentication required"})
        if (text.find(denied) != std::string::npos) return ERROR_ACCESS_DENIED;
    for (const char* missing : {"not found", "not loaded", "does not exist"})
        if (text.find(missing) != std::string::npos) return ERROR_SERVICE_DOES_NOT_EXIST;
    return ERROR_INTERNAL_ERROR;
}

TServiceState StateOfActiveState(const std::string& word) {
    if (word == "active" || word == "reloading") return TServiceState::Running;
    if (word == "activating") return TServiceState::StartPending;
    if (word == "deactivating") return TServiceState::StopPending;
    return TServiceState::Stopped;  // inactive, failed, unknown
}

}  // namespace

TSystemdServiceManager::TSystemdServiceManager(std::string unitFolder, TCommandRunner runner)
    : FUnitFolder(std::move(unitFolder)), FRunner(std::move(runner)) {}

TCommandResult TSystemdServiceManager::RunSystemctl(const std::vector<std::string>& argv) { return RunCommand(argv); }

std::string TSystemdServiceManager::UnitFileName(const std::string& name) const {
    return FUnitFolder + "/" + Unit(name);
}

TCommandResult TSystemdServiceManager::Systemctl(std::vector<std::string> args, bool mayFail) {
    args.insert(args.begin(), "systemctl");
    TCommandResult result = FRunner(args);
    if (result.ExitCode != 0 && !mayFail) {
        int code = ErrorOfMessage(result.Output);
        std::string detail = FirstLine(result.Output);
        throw ServiceError(code, code == ERROR_INTERNAL_ERROR ? "systemctl " + args[1] + ": " + detail : "");
    }
    return result;
}

bool TSystemdServiceManager::Exists(const std::string& name) {
    struct stat st {};
    return stat(UnitFileName(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool TSystemdServiceManager::MarkedForDelete(const std::string&) { return false; }

void TSystemdServiceManager::Create(const TServiceConfig& config) {
    const std::string fileName = UnitFileName(config.Name);
    MakeFolders(FUnitFolder, 0755);
    WriteFileText(fileName, UnitFileText(config.DisplayName, config.ProgramPath), 0644);
    try {
        Systemctl({"daemon-reload"});
        Systemctl({"enable", Unit(config.Name)});
    } catch (...) {
        // A registration is made whole or not at all.
        unlink(fileName.c_str());
        Systemctl({"daemon-reload"}, true);
        throw;
    }
}

void TSystemdServiceManager::Delete(const std::string& name) {
    Systemctl({"disable", Unit(name)});
    if (unlink(UnitFileName(name).c_str()) != 0 && errno != ENOENT) throw ServiceErrorOfErrno(errno);
    Systemctl({"daemon-reload"});
}

void TSystemdServiceManager::Start(const std::string& name) { Systemctl({"start", "--no-block", Unit(name)}); }

void TSystemdServiceManager::Stop(const std::string& name) { Systemctl({"stop", "--no-block", Unit(name)}); }

TServiceState TSystemdServiceManager::State(const std::string& name) {
    // is-active exits with 3 for every state but active; its word tells which.
    return StateOfActiveState(FirstLine(Systemctl({"is-active", Unit(name)}, true).Output));
}

void TSystemdServiceManager::SetUnitField(const std::string& name, const char* section, const char* key,
                                          const std::string& value) {
    const std::string fileName = UnitFileName(name);
    std::optional<std::string> text = ReadFileText(fileName);
    if (!text) throw ServiceError(ERROR_SERVICE_DOES_NOT_EXIST);
    WriteFileText(fileName, SetUnitValue(*text, section, key, value), 0644);
    Systemctl({"daemon-reload"});
}

void TSystemdServiceManager::SetDescription(const std::string& name, const std::string& description) {
    SetUnitField(name, "Unit", UnitLongDescriptionKey, UnitText(description));
}

void TSystemdServiceManager::SetProgramPath(const std::string& name, const std::string& programPath) {
    SetUnitField(name, "Service", UnitExecStartKey, UnitQuotedPath(programPath));
}

bool TSystemdServiceManager::WaitForState(const std::string& name, TServiceState state,
                                          std::chrono::milliseconds timeOut) {
    const auto deadline = std::chrono::steady_clock::now() + timeOut;
    // A queued start may not have begun yet: only a stop after some activity ends the wait.
    bool seenActive = false;
    for (;;) {
        TServiceState now = State(name);
        if (now == state) return true;
        if (now != TServiceState::Stopped) seenActive = true;
        else if (seenActive && state != TServiceState::StopPending) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(StatePollInterval,
                                                                       deadline - std::chrono::steady_clock::now()));
    }
}

bool TSystemdServiceManager::WaitForStop(const std::string& name, std::chrono::milliseconds grace) {
    if (WaitForState(name, TServiceState::Stopped, grace)) return false;
    Systemctl({"kill", "--signal=SIGKILL", Unit(name)});
    WaitForState(name, TServiceState::Stopped, KillWait);
    return true;
}

}  // namespace pellorin
