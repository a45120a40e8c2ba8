#include "service/ServiceStateReporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/Exception.h"
#include "core/base/StrUtils.h"
#include "service/platform/NotifySocket.h"
#include "service/platform/SupervisorServiceManager.h"

namespace pellorin {

namespace {

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string NotifyMessage(TServiceState state) {
    std::string status = "STATUS=" + std::string(ServiceStateText(state));
    switch (state) {
        case TServiceState::Running: return "READY=1\n" + status;
        case TServiceState::StopPending: return "STOPPING=1\n" + status;
        default: return status;
    }
}

}  // namespace

TServiceStateReporter::TServiceStateReporter() : FNotifySocket(EnvValue(NotifySocketVariable)) {
    const std::string name = EnvValue(ServiceNameVariable);
    if (!name.empty() && name.find('/') == std::string::npos) {
        FRunFiles.emplace(name);
        AdoptPidFile();
    }
    Publish(FState);
}

TServiceStateReporter::~TServiceStateReporter() { ReportStopped(); }

// The supervisor hands the locked pid file over as a descriptor. Started
// otherwise, the service takes the lock itself; when another process holds
// it, that one owns the files and this one publishes nothing.
void TServiceStateReporter::AdoptPidFile() {
    int fd = static_cast<int>(StrToIntDef(EnvValue(ServiceLockFdVariable), -1));
    if (fd >= 0 && FRunFiles->IsPidFile(fd)) {
        FPidFile.Reset(fd);
        fcntl(fd, F_SETFD, FD_CLOEXEC);  // programs the service starts must not keep it
        return;
    }
    try {
        FPidFile = FRunFiles->LockPidFile();
    } catch (const Exception&) {
    }
    if (!FPidFile.Valid()) {
        FRunFiles.reset();
        return;
    }
    // Without the number the lock still tells that it runs; only a stop needs the number.
    const std::string pid = std::to_string(getpid());
    [[maybe_unused]] bool written =
        ftruncate(FPidFile.Get(), 0) == 0 && pwrite(FPidFile.Get(), pid.data(), pid.size(), 0) > 0;
}

void TServiceStateReporter::Report(TServiceState state) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FState == TServiceState::Stopped || FState == state) return;
    FState = state;
    Publish(state);
}

void TServiceStateReporter::ReportStatusText(const std::string& text) {
    std::lock_guard<std::mutex> guard(FLock);
    if (UnderSystemd()) SendNotifyMessage(FNotifySocket, "STATUS=" + text);
}

TServiceState TServiceStateReporter::State() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FState;
}

void TServiceStateReporter::Publish(TServiceState state) {
    if (UnderSystemd()) SendNotifyMessage(FNotifySocket, NotifyMessage(state));
    if (!FRunFiles) return;
    try {
        if (state == TServiceState::Stopped)
            FRunFiles->Clear();
        else
            FRunFiles->WriteState(state);
    } catch (const Exception&) {
        // Reports never stop the service.
    }
    if (state == TServiceState::Stopped) FPidFile.Reset();
}

}  // namespace pellorin
