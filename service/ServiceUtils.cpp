#include "service/ServiceUtils.h"

#include <cctype>
#include <string_view>

#include "core/base/Exception.h"
#include "core/inet/VersionInfo.h"
#include "service/ServiceErrors.h"
#include "service/platform/ServiceManager.h"

namespace pellorin {

namespace {

constexpr size_t MaxServiceNameLength = 256;

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Names become file and key names: letters, digits and "_-.:" only.
void CheckName(const std::string& name) {
    bool valid = !name.empty() && name.size() <= MaxServiceNameLength && name != "." && name != "..";
    for (char c : name)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || std::string_view("_-.:").find(c) != std::string_view::npos);
    if (!valid) throw ServiceError(ERROR_INVALID_NAME);
}

void CheckText(const std::string& text) {
    for (char c : text)
        if (IsControl(c)) throw ServiceError(ERROR_INVALID_PARAMETER);
}

void CheckProgramPath(const std::string& path) {
    bool valid = !path.empty() && path.front() == '/';
    for (char c : path) valid = valid && !IsControl(c) && c != '"';
    if (!valid) throw ServiceError(ERROR_INVALID_NAME);
}

void RequireService(TServiceManager& manager, const std::string& name) {
    CheckName(name);
    if (!manager.Exists(name)) throw ServiceError(ERROR_SERVICE_DOES_NOT_EXIST);
}

void RequireNotMarked(TServiceManager& manager, const std::string& name) {
    if (manager.MarkedForDelete(name)) throw ServiceError(ERROR_SERVICE_MARKED_FOR_DELETE);
}

}  // namespace

std::string ServiceProgramPath(const std::string& programFolder) { return programFolder + ServiceProgramFileName; }

std::string ServiceVersionText(const std::string& programFile) {
    try {
        TmsVersionInfo info;
        info.Read(programFile);
        return VersionText(info);
    } catch (const Exception&) {
        return ServiceDefaultVersionText;
    }
}

void InstallService(TServiceManager& manager, const std::string& name, const std::string& displayName,
                    const std::string& programPath, bool interactive) {
    CheckName(name);
    CheckText(displayName);
    CheckProgramPath(programPath);
    if (manager.Exists(name))
        throw ServiceError(manager.MarkedForDelete(name) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
    manager.Create({name, displayName, programPath, interactive});
}

void UninstallService(TServiceManager& manager, const std::string& name) {
    RequireService(manager, name);
    RequireNotMarked(manager, name);
    manager.Delete(name);
}

void RunService(TServiceManager& manager, const std::string& name) {
    RequireService(manager, name);
    RequireNotMarked(manager, name);
    if (manager.State(name) != TServiceState::Stopped) throw ServiceError(ERROR_SERVICE_ALREADY_RUNNING);
    manager.Start(name);
}

void StopService(TServiceManager& manager, const std::string& name) {
    RequireService(manager, name);
    switch (manager.State(name)) {
        case TServiceState::Stopped: throw ServiceError(ERROR_SERVICE_NOT_ACTIVE);
        case TServiceState::StopPending: throw ServiceError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        default: manager.Stop(name);
    }
}

TServiceState QueryServiceState(TServiceManager& manager, const std::string& name) {
    RequireService(manager, name);
    return manager.State(name);
}

bool IsServiceRunning(TServiceManager& manager, const std::string& name) {
    return QueryServiceState(manager, name) == TServiceState::Running;
}

bool IsServiceInstalled(TServiceManager& manager, const std::string& name) {
    CheckName(name);
    return manager.Exists(name);
}

void SetServiceDescription(TServiceManager& manager, const std::string& name, const std::string& description) {
    CheckText(description);
    RequireService(manager, name);
    RequireNotMarked(manager, name);
    manager.SetDescription(name, description);
}

void SetServiceBinaryPath(TServiceManager& manager, const std::string& name, const std::string& programPath) {
    CheckProgramPath(programPath);
    RequireService(manager, name);
    RequireNotMarked(manager, name);
    manager.SetProgramPath(name, programPath);
}

void InstallService(const std::string& name, const std::string& displayName, const std::string& programPath,
                    bool interactive) {
    InstallService(*OpenServiceManager(), name, displayName, programPath, interactive);
}
void UninstallService(const std::string& name) { UninstallService(*OpenServiceManager(), name); }
void RunService(const std::string& name) { RunService(*OpenServiceManager(), name); }
void StopService(const std::string& name) { StopService(*OpenServiceManager(), name); }
bool IsServiceRunning(const std::string& name) { return IsServiceRunning(*OpenServiceManager(), name); }
bool IsServiceInstalled(const std::string& name) { return IsServiceInstalled(*OpenServiceManager(), name); }
void SetServiceDescription(const std::string& name, const std::string& description) {
    SetServiceDescription(*OpenServiceManager(), name, description);
}
void SetServiceBinaryPath(const std::string& name, const std::string& programPath) {
    SetServiceBinaryPath(*OpenServiceManager(), name, programPath);
}
TServiceState QueryServiceState(const std::string& name) { return QueryServiceState(*OpenServiceManager(), name); }

bool WaitForServiceState(const std::string& name, TServiceState state, std::chrono::milliseconds timeOut) {
    auto manager = OpenServiceManager();
    RequireService(*manager, name);
    return manager->WaitForState(name, state, timeOut);
}

bool WaitForServiceStop(const std::string& name, std::chrono::milliseconds grace) {
    auto manager = OpenServiceManager();
    RequireService(*manager, name);
    return manager->WaitForStop(name, grace);
}

}  // namespace pellorin
