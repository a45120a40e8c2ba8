#include "service/tests/ServiceTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "service/ServiceUtils.h"
#include "service/platform/ServiceManager.h"

namespace pellorin::test {

TServiceTestFolder::TServiceTestFolder() { setenv(ServiceManagerVariable, "supervisor", 1); }

TServiceTestFolder::~TServiceTestFolder() { unsetenv(ServiceManagerVariable); }

void WriteText(const std::string& fileName, const std::string& text, unsigned mode) {
    WriteFile(fileName, text);
    chmod(fileName.c_str(), mode);
}

void ExpectServiceError(const std::function<void()>& operation, int code) {
    try {
        operation();
        ADD_FAILURE() << "no error, expected " << code;
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), ServiceError(code).Message());
    }
}

int RunUnprivileged(const std::function<int()>& check) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

void ExpectCommonServiceErrors(TServiceManager& manager, const std::string& programPath,
                               const std::function<void()>& makeRunning) {
    const std::string name = ServiceName;
    {
        SCOPED_TRACE("not installed");
        EXPECT_FALSE(IsServiceInstalled(manager, name));
        for (const std::function<void()>& operation : std::initializer_list<std::function<void()>>{
                 [&] { UninstallService(manager, name); }, [&] { RunService(manager, name); },
                 [&] { StopService(manager, name); }, [&] { IsServiceRunning(manager, name); },
                 [&] { SetServiceDescription(manager, name, ServiceDescription); },
                 [&] { SetServiceBinaryPath(manager, name, programPath); }})
            ExpectServiceError(operation, ERROR_SERVICE_DOES_NOT_EXIST);
    }
    {
        SCOPED_TRACE("bad arguments");
        ExpectServiceError([&] { InstallService(manager, "ms/FTP", ServiceDisplayName, programPath, true); },
                           ERROR_INVALID_NAME);
        ExpectServiceError([&] { InstallService(manager, name, "Kestrova\nFTP", programPath, true); },
                           ERROR_INVALID_PARAMETER);
        ExpectServiceError([&] { InstallService(manager, name, ServiceDisplayName, "pellorinnt", true); },
                           ERROR_INVALID_NAME);
        EXPECT_FALSE(IsServiceInstalled(manager, name));
    }
    InstallService(manager, name, ServiceDisplayName, programPath, true);
    EXPECT_TRUE(IsServiceInstalled(manager, name));
    EXPECT_FALSE(IsServiceRunning(manager, name));
    ExpectServiceError([&] { InstallService(manager, name, ServiceDisplayName, programPath, true); },
                       ERROR_SERVICE_EXISTS);
    ExpectServiceError([&] { StopService(manager, name); }, ERROR_SERVICE_NOT_ACTIVE);
    makeRunning();
    EXPECT_TRUE(IsServiceRunning(manager, name));
    ExpectServiceError([&] { RunService(manager, name); }, ERROR_SERVICE_ALREADY_RUNNING);
}

}  // namespace pellorin::test
