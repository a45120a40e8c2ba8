#pragma once
// Test helper: a complete FTP host in one object. It runs a poll() loop on a
// thread of its own, keeps its settings in a temporary registry folder
// (PELLORIN_REGISTRY_DIR), its "users.dat" and "iprules.rec" in a temporary
// program folder, and serves FTP on 127.0.0.1 (port chosen by the system)
// with the host's part of every connection's start and end, as the desktop
// and service programs do: ids from 1, the users file reloaded per
// connection, the "Requested FTP connection from" and "FTP connection with
// ... ended" log lines, the data sockets given and freed.
//
// Settings are changed through Registry() before (or between) connections;
// control sockets are non-blocking ("Blocking Server Sockets" off), so idle
// time-outs and urgent data work.
//
// Everything here may be called from the test's thread; the session-side
// operations run on the loop thread as in a real host.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts/IPRule.h"
#include "core/accounts/User.h"
#include "core/accounts/UserList.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/SessionHost.h"
#include "core/net/Listener.h"
#include "core/net/PollLoop.h"

namespace pellorin::test {

// Creates the session object of each connection (tests may hand in a
// subclass of TFTPProcessor).
using TSessionFactory = std::function<std::unique_ptr<TFTPProcessor>(TSessionHost& host)>;

inline constexpr const char* kTestGreeting = "Pellorin FTP Server, Version test";

class TTestHost : public TSessionHost {
public:
    explicit TTestHost(TSessionFactory factory = {});
    ~TTestHost() override;
    TTestHost(const TTestHost&) = delete;
    TTestHost& operator=(const TTestHost&) = delete;

    // TSessionHost
    TServerRegistry& Registry() override { return *FRegistry; }
    TUserList& Users() override { return FUsers; }
    THostLoop& Loop() override { return FLoop; }
    int ActiveSessionCount() override;
    void AddLogLine(const std::string& text) override;
    void SetSessionLastCommand(TFTPProcessor& session, const std::string& word) override;
    void SetSessionUser(TFTPProcessor& session, const std::string& name) override;

    // The port of the listener on 127.0.0.1.
    int Port() const { return FPort; }
    // Another listener, on ipHome (another loopback address such as
    // 127.0.0.2); its port.
    int AddListener(const std::string& ipHome);

    const std::filesystem::path& ProgramFolder() const { return FProgramFolder; }
    // A new empty folder below the test's temporary folder (parents made).
    std::filesystem::path MakeFolder(const std::string& relative);

    // An account with every right (ApplyIPRules off), home folder as given.
    static TUser Account(const std::string& name, const std::string& password, const std::string& home);
    // Adds the account to "users.dat" (read by the next connection).
    void AddAccount(const TUser& user);
    // Adds an account whose home is a new folder "homes/<name>"; its path.
    std::filesystem::path AddAccountWithHome(const std::string& name, const std::string& password);
    // Replaces "iprules.rec".
    void SetRules(const std::vector<TIPRuleRecord>& rules);

    // Asks every live session to end (the hosts' "disconnect all").
    void DisconnectAll();

    // Log lines so far (without time stamps).
    std::vector<std::string> LogLines();
    // Waits (bounded) until a log line contains text.
    bool WaitForLog(const std::string& text, int timeoutMs = 20000);
    // Waits (bounded) until exactly count sessions are live.
    bool WaitForSessionCount(int count, int timeoutMs = 20000);
    // What the host shows for session id ("" when unknown).
    std::string LastCommandOf(int id);
    std::string UserOf(int id);

private:
    struct TRow {
        int Id = 0;
        std::string LastCommand;
        std::string User;
    };

    void StartListener(TmsListenerSocket& listener, const std::string& ipHome);
    void SessionStarted(TmsServerThread& thread);
    void SessionEnded(TmsServerThread& thread);
    void SaveUsers();

    std::filesystem::path FRoot;
    std::filesystem::path FProgramFolder;
    std::string FOldRegistryDir;
    bool FHadRegistryDir = false;
    std::unique_ptr<TServerRegistry> FRegistry;
    TUserList FUsers;          // the host's list, reloaded per connection
    TUserList FAccounts;       // what the test wrote to "users.dat"
    TSessionFactory FFactory;

    TPollLoop FLoop;
    std::thread FLoopThread;
    std::vector<std::unique_ptr<TmsListenerSocket>> FListeners;  // loop thread only
    int FPort = 0;
    int FNextId = 0;  // loop thread only

    std::mutex FLock;  // the rows and the log, read by the test's thread
    std::condition_variable FChanged;
    std::map<TmsServerThread*, TRow> FRows;
    std::vector<std::string> FLog;
};

}  // namespace pellorin::test
