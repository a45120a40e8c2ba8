#include "service/platform/ServiceManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "core/config/RegistryPaths.h"
#include "service/ServiceErrors.h"
#include "service/platform/SupervisorServiceManager.h"
#include "service/platform/SystemdServiceManager.h"

namespace pellorin {

namespace {

bool SystemdRuns() {
    struct stat st {};
    return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

bool UseSystemd() {
    const char* choice = std::getenv(ServiceManagerVariable);
    if (choice && std::string_view(choice) == "systemd") return true;
    if (choice && std::string_view(choice) == "supervisor") return false;
    return SystemdRuns();
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool CanChangeFolder(const std::string& folder) {
    std::string existing = folder;
    while (access(existing.c_str(), F_OK) != 0 && existing != "/" && existing != ".") existing = ParentOf(existing);
    return access(existing.c_str(), W_OK | X_OK) == 0;
}

bool CanChangeFile(const std::string& fileName) {
    if (access(fileName.c_str(), F_OK) == 0 && access(fileName.c_str(), W_OK) != 0) return false;
    return CanChangeFolder(ParentOf(fileName));
}

std::unique_ptr<TServiceManager> OpenServiceManager() {
    if (UseSystemd()) {
        if (!CanChangeFolder(SystemdUnitFolder)) throw ServiceError(ERROR_ACCESS_DENIED);
        return std::make_unique<TSystemdServiceManager>();
    }
    if (!CanChangeFile(MachineRegistryFile())) throw ServiceError(ERROR_ACCESS_DENIED);
    return std::make_unique<TSupervisorServiceManager>();
}

}  // namespace pellorin
