#pragma once
// The service operations shared by the applet, the installer, the
// uninstaller and the administrator tool, and the service's fixed identity.
//
// Each operation opens the machine's service manager (OpenServiceManager:
// systemd or the built-in supervisor) with full access for its own duration
// and keeps nothing between calls. Each has an overload taking the manager,
// for callers (and tests) that choose it themselves.
//
// Failures raise EOSError with the service control manager's numbers and
// texts (ServiceErrors.h), the same from both back ends:
//   no right to change the registrations         5    ERROR_ACCESS_DENIED
//   a name with characters other than letters,
//   digits and "_-.:", or a program path that is
//   not absolute or holds a double quote          123  ERROR_INVALID_NAME
//   a display name or description with a line
//   break or another control character            87   ERROR_INVALID_PARAMETER
//   no such service                               1060 ERROR_SERVICE_DOES_NOT_EXIST
//   install: the service exists                   1073 ERROR_SERVICE_EXISTS
//   start: the service is not stopped             1056 ERROR_SERVICE_ALREADY_RUNNING
//   stop: the service is stopped                  1062 ERROR_SERVICE_NOT_ACTIVE
//   stop: the service is stopping already         1061 ERROR_SERVICE_CANNOT_ACCEPT_CTRL
//   removed while running, not stopped yet:
//   install, remove, start, change                1072 ERROR_SERVICE_MARKED_FOR_DELETE
//   start: the program is missing                 2    ERROR_FILE_NOT_FOUND
// The operations run on the caller's thread; they may be called from any thread.
#include <chrono>
#include <string>

#include "service/ServiceState.h"

namespace pellorin {

class TServiceManager;

// The identity every program uses for the FTP service.
inline constexpr const char* ServiceName = "msFTPServerForm";
inline constexpr const char* ServiceDisplayName = "Kestrova FTP Server";
inline constexpr const char* ServiceDescription = "Provides File Transfer Protocol Service";
// The service program's file name in the installation folder.
inline constexpr const char* ServiceProgramFileName = "pellorinnt";
// The version text when the program's version data cannot be read.
inline constexpr const char* ServiceDefaultVersionText = "Kestrova FTP Server";

// programFolder (the "Program Path" setting, ending in "/") + "pellorinnt".
std::string ServiceProgramPath(const std::string& programFolder);
// VersionText (core/inet/VersionInfo.h) of the program file, or
// "Kestrova FTP Server" when it cannot be read.
std::string ServiceVersionText(const std::string& programFile);

// Registers the service: own process (interactive when asked), automatic
// start, normal error control, the system account, the program path in
// double quotes. The description is set apart (SetServiceDescription).
void InstallService(const std::string& name, const std::string& displayName, const std::string& programPath,
                    bool interactive);
// Removes the registration. A running service is only marked; it goes when it stops.
void UninstallService(const std::string& name);
// Asks for the start and returns; it does not wait until the service runs.
void RunService(const std::string& name);
// Asks for the stop and returns; it does not wait until the service stopped.
void StopService(const std::string& name);
// True only in the state running.
bool IsServiceRunning(const std::string& name);
// False only when the service does not exist; other failures raise.
bool IsServiceInstalled(const std::string& name);
void SetServiceDescription(const std::string& name, const std::string& description);
// Changes only the program path (quoted) of an existing registration.
void SetServiceBinaryPath(const std::string& name, const std::string& programPath);
TServiceState QueryServiceState(const std::string& name);

// Waits (bounded) until the service is in the state; false when the time
// ran out or the service stopped instead.
bool WaitForServiceState(const std::string& name, TServiceState state, std::chrono::milliseconds timeOut);
// After StopService: waits up to grace for the service to stop, then kills
// it and what it started. True when it had to be killed.
bool WaitForServiceStop(const std::string& name, std::chrono::milliseconds grace);

void InstallService(TServiceManager& manager, const std::string& name, const std::string& displayName,
                    const std::string& programPath, bool interactive);
void UninstallService(TServiceManager& manager, const std::string& name);
void RunService(TServiceManager& manager, const std::string& name);
void StopService(TServiceManager& manager, const std::string& name);
bool IsServiceRunning(TServiceManager& manager, const std::string& name);
bool IsServiceInstalled(TServiceManager& manager, const std::string& name);
void SetServiceDescription(TServiceManager& manager, const std::string& name, const std::string& description);
void SetServiceBinaryPath(TServiceManager& manager, const std::string& name, const std::string& programPath);
TServiceState QueryServiceState(TServiceManager& manager, const std::string& name);

}  // namespace pellorin
