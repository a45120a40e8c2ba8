#pragma once
// The suite's own supervisor, for machines without systemd.
//
// Registrations live in the machine registry file (core/config) under
// "\System\CurrentControlSet\Services\<name>", with the values the service
// control manager keeps: "ImagePath" (the program path in double quotes,
// arguments may follow), "DisplayName", "Description", "Type" (dword 0x10
// own process, plus 0x100 interactive), "Start" (2 automatic, 3 on demand,
// 4 disabled), "ErrorControl" (1 normal), "ObjectName" ("LocalSystem") and,
// for a registration removed while its service runs, "DeleteFlag" (1): the
// key goes at the first look after the service stopped.
//
// Start spawns the program detached (DetachedSpawn.h) with the service's own
// environment: PATH, the registry folder variable when set, and
// PELLORIN_SERVICE_NAME / PELLORIN_SERVICE_LOCK_FD telling it where to
// publish its state (RunFolder.h, ServiceStateReporter.h). Stop sends SIGTERM.
// The supervisor is no process of its own: every operation reads the
// registry and the run folder as they are.
#include <string>
#include <vector>

#include "service/platform/ServiceManager.h"

namespace pellorin {

inline constexpr const char* ServicesKey = "\\System\\CurrentControlSet\\Services\\";
inline constexpr const char* ServiceNameVariable = "PELLORIN_SERVICE_NAME";
inline constexpr const char* ServiceLockFdVariable = "PELLORIN_SERVICE_LOCK_FD";

inline constexpr int SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr int SERVICE_INTERACTIVE_PROCESS = 0x100;
inline constexpr int SERVICE_AUTO_START = 2;
inline constexpr int SERVICE_DISABLED = 4;
inline constexpr int SERVICE_ERROR_NORMAL = 1;

class TSupervisorServiceManager : public TServiceManager {
public:
    bool Exists(const std::string& name) override;
    bool MarkedForDelete(const std::string& name) override;
    void Create(const TServiceConfig& config) override;
    void Delete(const std::string& name) override;
    void Start(const std::string& name) override;
    void Stop(const std::string& name) override;
    TServiceState State(const std::string& name) override;
    void SetDescription(const std::string& name, const std::string& description) override;
    void SetProgramPath(const std::string& name, const std::string& programPath) override;
    bool WaitForState(const std::string& name, TServiceState state, std::chrono::milliseconds timeOut) override;
    bool WaitForStop(const std::string& name, std::chrono::milliseconds grace) override;
};

// "ImagePath" split into the program and its arguments: a path in double
// quotes followed by arguments separated by blanks, or, unquoted, the whole
// text as the path.
struct TImagePath {
    std::string Program;
    std::vector<std::string> Arguments;
};
TImagePath ParseImagePath(const std::string& imagePath);

}  // namespace pellorin
