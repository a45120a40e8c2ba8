#pragma once
// TmsFTPServerForm: the service module of pellorinnt, the FTP server's host
// in the service program. It has no window: it reads the settings of the
// machine root, keeps the user list, runs one listener per IP home, completes
// every new session, writes the daily log file and forwards every log line and
// connection event to the service manager window (the notification channel,
// core/ipc).
//
// Life, driven by the program (ServiceProgram.h) in this order:
//   ServiceCreate   settings store, program folder, version text, empty user
//                   list, the listeners (not listening yet; port, IP homes and
//                   blocking mode are read here only), connection ids from 1.
//   ServiceStart    every listener listens, in list order; the window is told
//                   "started". Any failure logs "Error starting server: " and
//                   the error's text, and started is false.
//   ServiceStop     every listener stops, last first; the window is told
//                   "stopped". A failure leaves stopped false and the service
//                   running.
//   ServiceDestroy  the live sessions are ended (DropAllConnections), then the
//                   listeners are freed, last first, then users and settings.
//
// Threads: everything here runs on the host loop's thread (the program's main
// thread): the handlers, the listeners' events and the sessions' calls, which
// reach it through the loop. BeginSessionLogon runs on the session's thread.
// The three locks LogLock, ConnectionStartLock and ConnectionEndLock serialise
// the log lines (notification, file and standard output together) and the
// two connection notifications, so that a future thread of the service may
// log too; they are never nested.
//
// Failures of the log file and of the notification blocks never reach the
// caller of AddLogLine: they are told on standard error (ProblemReport.h) and
// the line goes on to the other places.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/UserList.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/SessionHost.h"
#include "core/ipc/NotificationSender.h"
#include "core/net/Listener.h"
#include "service/ProblemReport.h"

namespace pellorin {

// Values an administrator gives on the command line instead of the settings.
struct TServiceOverrides {
    std::optional<std::string> ProgramPath;  // instead of "Program Path"
    std::optional<int> Port;                 // instead of "FTP Port"; 0: a free port
};

// The dynamic DNS ticker's place in the service's start and stop. No ticker
// exists yet; a service without one keeps no host name current.
class TServiceTicker {
public:
    virtual ~TServiceTicker() = default;
    // ServiceStart, before the listeners: the ticker's own thread starts.
    virtual void Start() = 0;
    // ServiceStart, once the listeners run: the first update when enabled.
    virtual void ServiceStarted() = 0;
    // ServiceStop, last: the ticker is told to end; it frees itself.
    virtual void Terminate() = 0;
};

class TmsFTPServerForm : public TSessionHost {
public:
    explicit TmsFTPServerForm(THostLoop& loop, TServiceOverrides overrides = {});
    // ServiceDestroy, when it has not run.
    ~TmsFTPServerForm() override;
    TmsFTPServerForm(const TmsFTPServerForm&) = delete;
    TmsFTPServerForm& operator=(const TmsFTPServerForm&) = delete;

    // Raises what the settings store or the listeners' creation raise.
    void ServiceCreate();
    void ServiceStart(bool& started);
    void ServiceStop(bool& stopped);
    void ServiceDestroy();

    // TSessionHost
    TServerRegistry& Registry() override { return *FRegistry; }
    TUserList& Users() override { return *FUsers; }
    THostLoop& Loop() override { return FLoop; }
    // The live sessions of all listeners, the asking one included, so that
    // "Maximum Connections" holds in the service as in the desktop program.
    int ActiveSessionCount() override;
    void AddLogLine(const std::string& text) override;
    void SetSessionLastCommand(TFTPProcessor& session, const std::string& word) override;
    void SetSessionUser(TFTPProcessor& session, const std::string& name) override;
    // "Enable Windows Login": the configured account ("Windows UserName" and
    // "Windows Password"; "Windows Domain" has no meaning here) logged on
    // with PAM and impersonated by the session's thread.
    std::unique_ptr<TSessionLogon> BeginSessionLogon(TFTPProcessor& session) override;

    // Set by ServiceCreate: the program folder (ending in "/") and the
    // server identification of every greeting.
    const std::string& ProgramPath() const { return FProgramPath; }
    const std::string& VersionText() const { return FVersionText; }

    // Each log line as the file gets it (without its line end), under LogLock.
    std::function<void(const std::string& line)> OnLogLine;
    // The users file cannot be used at all: the program is to end with this
    // exit code. Runs on the loop thread.
    std::function<void(int exitCode)> OnEndProgram;
    // The dynamic DNS ticker, once there is one; owned.
    void SetTicker(std::unique_ptr<TServiceTicker> ticker) { FTicker = std::move(ticker); }

private:
    struct TListenerEntry {
        std::string IPHome;  // empty: all addresses
        std::unique_ptr<TmsListenerSocket> Listener;
        int BoundPort = 0;  // the port it listens on, once started
    };

    void CreateListeners();
    void AddListener(const std::string& ipHome, int port, bool blocking);
    TListenerEntry& EntryOf(const TmsListenerSocketBase& listener);
    std::string AddressText(const TListenerEntry& entry) const;

    void ListenerStarted(TmsListenerSocketBase& sender);
    void ListenerStopped(TmsListenerSocketBase& sender);
    void SessionStarted(TmsCustomListenerSocket& sender, TmsServerThread& thread);
    void SessionEnded(TmsCustomListenerSocket& sender, TmsServerThread& thread);
    void ReloadUsers();

    void WriteLogFile(const std::string& line, const std::tm& when);
    // "Program Path", read again, or the override; ends in "/".
    std::string CurrentProgramPath();
    // Runs one notification; a failure to make its block is told, not raised.
    void Notify(const std::function<void()>& send);

    THostLoop& FLoop;
    TServiceOverrides FOverrides;
    std::unique_ptr<TServerRegistry> FRegistry;
    std::string FProgramPath;
    std::string FVersionText;
    std::unique_ptr<TUserList> FUsers;
    std::vector<TListenerEntry> FListeners;
    std::mutex FLogLock;              // LogLock
    std::mutex FConnectionStartLock;  // ConnectionStartLock
    std::mutex FConnectionEndLock;    // ConnectionEndLock
    int32_t FNextConnectionId = 0;
    std::unique_ptr<TServiceTicker> FTicker;
    TNotificationSender FSender;
    TProblemReport FLogFileProblems;
    TProblemReport FNotifyProblems;
    bool FCreated = false;
};

}  // namespace pellorin
