#pragma once
// TServiceManager: one back end of the service operations, opened with full
// access for one operation and closed after it.
//
// Two back ends exist (OpenServiceManager chooses): systemd when it runs the
// machine (/run/systemd/system exists), else the suite's own supervisor. The
// environment variable PELLORIN_SERVICE_MANAGER ("systemd" or "supervisor")
// overrides the choice, for tests and for machines where the guess is wrong.
//
// The back ends do the work; the rules that make both answer alike (which
// state refuses which request, with which error) live in ServiceUtils, which
// checks them before calling here. Every failure raises EOSError with a
// service error number (ServiceErrors.h).
#include <chrono>
#include <memory>
#include <string>

#include "service/ServiceState.h"

namespace pellorin {

inline constexpr const char* ServiceManagerVariable = "PELLORIN_SERVICE_MANAGER";

// What a registration holds besides the fixed values (own process, automatic
// start, normal error control, the system account).
struct TServiceConfig {
    std::string Name;
    std::string DisplayName;
    std::string ProgramPath;  // absolute, not quoted: each back end quotes it its own way
    bool Interactive = true;
};

class TServiceManager {
public:
    virtual ~TServiceManager() = default;

    virtual bool Exists(const std::string& name) = 0;
    // Removed already, but kept until the service stops.
    virtual bool MarkedForDelete(const std::string& name) = 0;
    virtual void Create(const TServiceConfig& config) = 0;
    // Removes the registration, or marks it when the service still runs.
    virtual void Delete(const std::string& name) = 0;
    // Asks for the start or the stop and returns without waiting for it.
    virtual void Start(const std::string& name) = 0;
    virtual void Stop(const std::string& name) = 0;
    virtual TServiceState State(const std::string& name) = 0;
    virtual void SetDescription(const std::string& name, const std::string& description) = 0;
    virtual void SetProgramPath(const std::string& name, const std::string& programPath) = 0;

    // Waits until the service is in the state or the time is up; true when it
    // got there. A service that stops while waiting for another state ends the wait.
    virtual bool WaitForState(const std::string& name, TServiceState state, std::chrono::milliseconds timeOut) = 0;
    // After a stop request: waits up to grace for the service to stop, then
    // kills it with everything it started; true when it had to be killed.
    virtual bool WaitForStop(const std::string& name, std::chrono::milliseconds grace) = 0;
};

// The back end of this machine. Raises ERROR_ACCESS_DENIED when the caller
// may not change its registrations ("full access" is all the operations ask for).
std::unique_ptr<TServiceManager> OpenServiceManager();

// True when the file can be written or created by this process (write access
// to it and to its folder, or to the nearest existing folder above).
bool CanChangeFile(const std::string& fileName);
// True when files can be made in the folder (or in the nearest existing folder above).
bool CanChangeFolder(const std::string& folder);

}  // namespace pellorin
