#include "service/platform/SupervisorServiceManager.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

#include "core/base/StrUtils.h"
#include "core/config/Registry.h"
#include "core/config/RegistryPaths.h"
#include "service/ServiceErrors.h"
#include "service/platform/DetachedSpawn.h"
#include "service/platform/RunFolder.h"

namespace pellorin {

namespace {

using namespace std::chrono_literals;

constexpr auto KillWait = 30s;
constexpr const char* ServicePath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

std::string KeyOf(const std::string& name) { return ServicesKey + name; }

// Registry failures are the manager's database failing: reads and writes get
// the registry's own error numbers, with the layer's message as detail.
template <typename TResult>
TResult Guarded(int code, const std::function<TResult()>& action) {
    try {
        return action();
    } catch (const ERegistryException& e) {
        throw ServiceError(code, e.Message());
    }
}

bool KeyExists(const std::string& name) {
    return Guarded<bool>(ERROR_CANTREAD, [&] { return TRegistry(HKEY_LOCAL_MACHINE).KeyExists(KeyOf(name)); });
}

std::string ReadText(const std::string& name, const std::string& value) {
    return Guarded<std::string>(ERROR_CANTREAD, [&] {
        TRegistry registry(HKEY_LOCAL_MACHINE, TRegAccess::Read);
        return registry.OpenKeyReadOnly(KeyOf(name)) ? registry.ReadString(value) : std::string();
    });
}

// A dword value, or def when the value is missing.
int32_t ReadNumber(const std::string& name, const std::string& value, int32_t def) {
    return Guarded<int32_t>(ERROR_CANTREAD, [&] {
        TRegistry registry(HKEY_LOCAL_MACHINE, TRegAccess::Read);
        if (!registry.OpenKeyReadOnly(KeyOf(name)) || !registry.ValueExists(value)) return def;
        return registry.ReadInteger(value);
    });
}

// Writes into the service's key, creating it when create is true.
void WriteValues(const std::string& name, bool create, const std::function<void(TRegistry&)>& write) {
    Guarded<int>(ERROR_CANTWRITE, [&] {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(KeyOf(name), create)) throw ServiceError(ERROR_SERVICE_DOES_NOT_EXIST);
        write(registry);
        return 0;
    });
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::vector<std::string> ServiceEnvironment(const std::string& name) {
    std::vector<std::string> environment{ServicePath, std::string(ServiceNameVariable) + "=" + name,
                                         std::string(ServiceLockFdVariable) + "=" + std::to_string(SpawnedPidFd)};
    const char* registryDir = std::getenv(RegistryDirVariable);
    if (registryDir && *registryDir) environment.push_back(std::string(RegistryDirVariable) + "=" + registryDir);
    return environment;
}

}  // namespace

TImagePath ParseImagePath(const std::string& imagePath) {
    std::string text = Trim(imagePath);
    TImagePath result;
    if (text.empty() || text.front() != '"') {
        result.Program = text;
        return result;
    }
    size_t close = text.find('"', 1);
    result.Program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    std::string rest = close == std::string::npos ? "" : text.substr(close + 1);
    for (size_t pos = rest.find_first_not_of(' '); pos != std::string::npos; pos = rest.find_first_not_of(' ', pos)) {
        size_t end = rest.find(' ', pos);
        result.Arguments.push_back(rest.substr(pos, end - pos));
        pos = end;
    }
    return result;
}

bool TSupervisorServiceManager::Exists(const std::string& name) {
    if (!KeyExists(name)) return false;
    if (!MarkedForDelete(name) || TServiceRunFiles(name).State() != TServiceState::Stopped) return true;
    // Removed while it ran, and it has stopped since: the removal completes now.
    Guarded<bool>(ERROR_CANTWRITE, [&] { return TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(KeyOf(name)); });
    return false;
}

bool TSupervisorServiceManager::MarkedForDelete(const std::string& name) {
    return ReadNumber(name, "DeleteFlag", 0) != 0;
}

void TSupervisorServiceManager::Create(const TServiceConfig& config) {
    WriteValues(config.Name, true, [&](TRegistry& registry) {
        registry.WriteInteger("Type", SERVICE_WIN32_OWN_PROCESS | (config.Interactive ? SERVICE_INTERACTIVE_PROCESS : 0));
        registry.WriteInteger("Start", SERVICE_AUTO_START);
        registry.WriteInteger("ErrorControl", SERVICE_ERROR_NORMAL);
        registry.WriteString("ImagePath", Quoted(config.ProgramPath));
        registry.WriteString("DisplayName", config.DisplayName);
        registry.WriteString("ObjectName", "LocalSystem");
    });
}

void TSupervisorServiceManager::Delete(const std::string& name) {
    if (State(name) == TServiceState::Stopped) {
        Guarded<bool>(ERROR_CANTWRITE, [&] { return TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(KeyOf(name)); });
        return;
    }
    WriteValues(name, false, [](TRegistry& registry) { registry.WriteInteger("DeleteFlag", 1); });
}

void TSupervisorServiceManager::Start(const std::string& name) {
    if (ReadNumber(name, "Start", SERVICE_AUTO_START) == SERVICE_DISABLED) throw ServiceError(ERROR_SERVICE_DISABLED);
    TImagePath image = ParseImagePath(ReadText(name, "ImagePath"));
    if (image.Program.empty()) throw ServiceError(ERROR_FILE_NOT_FOUND);
    TServiceRunFiles files(name);
    TFd pidFile = files.LockPidFile();
    if (!pidFile.Valid()) throw ServiceError(ERROR_SERVICE_ALREADY_RUNNING);
    files.WriteState(TServiceState::StartPending);
    try {
        SpawnDetached({image.Program, image.Arguments, ServiceEnvironment(name), pidFile.Get()});
    } catch (...) {
        files.Clear();
        throw;
    }
    // Our descriptor closes here; the service holds the lock through its copy.
}

void TSupervisorServiceManager::Stop(const std::string& name) {
    TServiceRunFiles files(name);
    pid_t pid = files.Pid();
    // No number yet (the start is under way): nothing to signal safely.
    if (pid <= 1) throw ServiceError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    files.WriteState(TServiceState::StopPending);
    if (kill(pid, SIGTERM) != 0) throw ServiceError(errno == ESRCH ? ERROR_SERVICE_NOT_ACTIVE : ERROR_ACCESS_DENIED);
}

TServiceState TSupervisorServiceManager::State(const std::string& name) { return TServiceRunFiles(name).State(); }

void TSupervisorServiceManager::SetDescription(const std::string& name, const std::string& description) {
    WriteValues(name, false, [&](TRegistry& registry) { registry.WriteString("Description", description); });
}

void TSupervisorServiceManager::SetProgramPath(const std::string& name, const std::string& programPath) {
    WriteValues(name, false, [&](TRegistry& registry) { registry.WriteString("ImagePath", Quoted(programPath)); });
}

bool TSupervisorServiceManager::WaitForState(const std::string& name, TServiceState state,
                                             std::chrono::milliseconds timeOut) {
    const auto deadline = std::chrono::steady_clock::now() + timeOut;
    TServiceRunFiles files(name);
    // Watch first, then look: a change between the two still wakes the wait.
    TRunFolderWatch watch(files.Folder());
    for (;;) {
        TServiceState now = files.State();
        if (now == state) return true;
        if (now == TServiceState::Stopped) return false;
        if (!watch.Wait(deadline)) return files.State() == state;
    }
}

bool TSupervisorServiceManager::WaitForStop(const std::string& name, std::chrono::milliseconds grace) {
    if (WaitForState(name, TServiceState::Stopped, grace)) return false;
    TServiceRunFiles files(name);
    pid_t pid = files.Pid();
    if (pid > 1 && files.Locked()) {
        kill(-pid, SIGKILL);  // its process group: what it started goes too
        kill(pid, SIGKILL);
    }
    if (WaitForState(name, TServiceState::Stopped, KillWait)) files.Clear();
    return true;
}

}  // namespace pellorin
