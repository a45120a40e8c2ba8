#pragma once
// TServiceStateReporter: how the service program tells the service manager
// that started it where it is (start pending, running, stop pending,
// stopped). Create one at program start, before anything else can fail, and
// report as the service moves:
//
//   TServiceStateReporter reporter;            // start pending
//   ... ServiceStart ...  reporter.ReportRunning();     (or ReportStopped() when it failed)
//   on SIGTERM:           reporter.ReportStopPending(); ... ServiceStop ...
//   at the end:           reporter.ReportStopped();      (the destructor does it too)
//
// Under systemd ($NOTIFY_SOCKET set): running sends "READY=1", stop pending
// "STOPPING=1", and every state "STATUS=" with its word.
// Under the supervisor (PELLORIN_SERVICE_NAME set): the state word goes into
// the status file; the reporter keeps the lock on the pid file that the
// supervisor handed over and, once stopped, removes the pid file and drops
// the lock, which tells the supervisor the service is gone.
// Run by a person at a terminal (neither set): reports go nowhere.
//
// Reports are never errors for the service: a failing one is dropped.
// Thread-safe; the service control thread and the main thread may both report.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/ServiceState.h"
#include "service/platform/Fd.h"
#include "service/platform/RunFolder.h"

namespace pellorin {

class TServiceStateReporter {
public:
    // Reads the environment and reports start pending.
    TServiceStateReporter();
    ~TServiceStateReporter();
    TServiceStateReporter(const TServiceStateReporter&) = delete;
    TServiceStateReporter& operator=(const TServiceStateReporter&) = delete;

    void ReportRunning() { Report(TServiceState::Running); }
    void ReportStopPending() { Report(TServiceState::StopPending); }
    // The last report: later ones are ignored.
    void ReportStopped() { Report(TServiceState::Stopped); }
    void Report(TServiceState state);
    // A free text for systemd's status line ("STATUS="); the supervisor has none.
    void ReportStatusText(const std::string& text);

    TServiceState State() const;
    bool UnderSystemd() const { return !FNotifySocket.empty(); }
    bool Supervised() const { return FRunFiles.has_value(); }

private:
    void AdoptPidFile();
    void Publish(TServiceState state);

    mutable std::mutex FLock;
    TServiceState FState = TServiceState::StartPending;
    std::string FNotifySocket;
    std::optional<TServiceRunFiles> FRunFiles;
    TFd FPidFile;
};

}  // namespace pellorin
