#pragma once
// The systemd back end: a registration is the unit file
// "<unit folder>/<name>.service" (UnitFile.h), enabled so that the service
// starts at boot; start, stop and state go through systemctl. The service
// itself tells systemd when it is ready and when it stops (Type=notify,
// ServiceStateReporter.h).
//
// Requests do not wait for the service: start and stop are queued with
// --no-block. A unit file that is removed while the service runs leaves the
// service running until it stops; systemd then forgets it.
#include <string>

#include "service/platform/CommandRunner.h"
#include "service/platform/ServiceManager.h"

namespace pellorin {

inline constexpr const char* SystemdUnitFolder = "/etc/systemd/system";

class TSystemdServiceManager : public TServiceManager {
public:
    // runner runs "systemctl ..." command lines (tests give their own).
    explicit TSystemdServiceManager(std::string unitFolder = SystemdUnitFolder, TCommandRunner runner = RunSystemctl);

    std::string UnitFileName(const std::string& name) const;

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

    static TCommandResult RunSystemctl(const std::vector<std::string>& argv);

private:
    // Runs "systemctl <args>"; a failure raises the service error that its
    // message names (access denied, no such unit), else ERROR_INTERNAL_ERROR
    // with systemctl's message.
    TCommandResult Systemctl(std::vector<std::string> args, bool mayFail = false);
    void SetUnitField(const std::string& name, const char* section, const char* key, const std::string& value);

    std::string FUnitFolder;
    TCommandRunner FRunner;
};

}  // namespace pellorin
