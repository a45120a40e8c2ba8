#include "core/ftp/tests/TestHost.h"

#include <stdlib.h>

#include <chrono>
#include <future>

#include "core/accounts/RulesList.h"
#include "core/config/RegistryPaths.h"
#include "core/ftp/SessionSetup.h"

namespace pellorin::test {

namespace {

std::filesystem::path MakeTempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellorin-session-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw Exception("cannot create a temporary folder");
    return pattern;
}

}  // namespace

TTestHost::TTestHost(TSessionFactory factory) : FRoot(MakeTempRoot()), FProgramFolder(FRoot / "program") {
    std::filesystem::create_directories(FProgramFolder);
    std::filesystem::create_directories(FRoot / "registry");
    if (const char* old = getenv(RegistryDirVariable)) {
        FHadRegistryDir = true;
        FOldRegistryDir = old;
    }
    setenv(RegistryDirVariable, (FRoot / "registry").c_str(), 1);
    FRegistry = std::make_unique<TServerRegistry>(TRegistryHost::Desktop);
    FRegistry->SetBlockingServerSockets(false);

    FFactory = factory ? std::move(factory)
                       : [](TSessionHost& host) { return std::make_unique<TFTPProcessor>(host); };

    FLoopThread = std::thread([this] { FLoop.Run(); });
    // From here on the loop thread is the one running Run().
    std::promise<void> running;
    FLoop.Post([&running] { running.set_value(); });
    running.get_future().wait();
    FPort = AddListener("127.0.0.1");
}

TTestHost::~TTestHost() {
    FLoop.Send([this] {
        for (auto& listener : FListeners) listener->DropAllConnections();
        FListeners.clear();
    });
    FLoop.Quit();
    FLoopThread.join();
    FRegistry.reset();
    if (FHadRegistryDir)
        setenv(RegistryDirVariable, FOldRegistryDir.c_str(), 1);
    else
        unsetenv(RegistryDirVariable);
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
}

int TTestHost::AddListener(const std::string& ipHome) {
    int port = 0;
    FLoop.Send([&] {
        auto listener = std::make_unique<TmsListenerSocket>(FLoop);
        StartListener(*listener, ipHome);
        port = listener->LocalPort();
        FListeners.push_back(std::move(listener));
    });
    return port;
}

void TTestHost::StartListener(TmsListenerSocket& listener, const std::string& ipHome) {
    listener.SetIPHome(ipHome);
    listener.SetPort(0);
    listener.SetBlockingServerSockets(FRegistry->BlockingServerSockets());
    listener.SetServerThreadClass([this]() -> std::unique_ptr<TmsServerThread> { return FFactory(*this); });
    listener.OnServerThreadStart = [this](TmsCustomListenerSocket&, TmsServerThread& thread) { SessionStarted(thread); };
    listener.OnServerThreadTerminate = [this](TmsCustomListenerSocket&, TmsServerThread& thread) {
        SessionEnded(thread);
    };
    listener.Listen();
}

void TTestHost::SessionStarted(TmsServerThread& thread) {
    auto& session = static_cast<TFTPProcessor&>(thread);
    int id = ++FNextId;
    try {
        FUsers.LoadFromFile((FProgramFolder / "users.dat").string());
    } catch (const Exception& error) {
        AddLogLine("Cannot load the users: " + error.Message());
    }
    AddLogLine(RequestedConnectionText(thread.PeerAddress(), id));
    PrepareSession(session, *FRegistry, FLoop, TSessionStart{id, FProgramFolder.string(), kTestGreeting});
    std::lock_guard lock(FLock);
    FRows[&thread] = TRow{id, "", ""};
    FChanged.notify_all();
}

void TTestHost::SessionEnded(TmsServerThread& thread) {
    int id = 0;
    {
        std::lock_guard lock(FLock);
        id = FRows[&thread].Id;
        FRows.erase(&thread);
    }
    FinishSession(static_cast<TFTPProcessor&>(thread));
    AddLogLine(EndedConnectionText(thread.PeerAddress(), id));
}

int TTestHost::ActiveSessionCount() {
    std::lock_guard lock(FLock);
    return static_cast<int>(FRows.size());
}

void TTestHost::AddLogLine(const std::string& text) {
    std::lock_guard lock(FLock);
    FLog.push_back(text);
    FChanged.notify_all();
}

void TTestHost::SetSessionLastCommand(TFTPProcessor& session, const std::string& word) {
    std::lock_guard lock(FLock);
    auto row = FRows.find(&session);
    if (row != FRows.end()) row->second.LastCommand = word;
}

void TTestHost::SetSessionUser(TFTPProcessor& session, const std::string& name) {
    std::lock_guard lock(FLock);
    auto row = FRows.find(&session);
    if (row != FRows.end()) row->second.User = name;
}

void TTestHost::DisconnectAll() {
    FLoop.Send([this] {
        for (auto& listener : FListeners)
            for (TmsServerThread* thread : listener->Connections().Snapshot()) listener->DisconnectThread(thread);
    });
}

std::filesystem::path TTestHost::MakeFolder(const std::string& relative) {
    std::filesystem::path folder = FRoot / "files" / relative;
    std::filesystem::create_directories(folder);
    return folder;
}

TUser TTestHost::Account(const std::string& name, const std::string& password, const std::string& home) {
    TUser user;
    user.UserName = name;
    user.Password = password;
    user.HomeDirectory = home;
    user.ReadAccess = user.WriteAccess = user.ListAccess = user.DeleteAccess = true;
    user.ZipAccess = user.CopyAccess = user.PasswordAccess = user.StampAccess = true;
    user.DOSAccess = user.RightsAccess = true;
    return user;
}

void TTestHost::AddAccount(const TUser& user) {
    FAccounts.Add(user);
    FAccounts.SaveToFile((FProgramFolder / "users.dat").string());
}

std::filesystem::path TTestHost::AddAccountWithHome(const std::string& name, const std::string& password) {
    std::filesystem::path home = MakeFolder("homes/" + name);
    AddAccount(Account(name, password, home.string()));
    return home;
}

void TTestHost::SetRules(const std::vector<TIPRuleRecord>& rules) {
    TRulesList list;
    for (const TIPRuleRecord& rule : rules) list.Add(rule);
    list.SaveToFile((FProgramFolder / "iprules.rec").string());
}

std::vector<std::string> TTestHost::LogLines() {
    std::lock_guard lock(FLock);
    return FLog;
}

bool TTestHost::WaitForLog(const std::string& text, int timeoutMs) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& line : FLog)
            if (line.find(text) != std::string::npos) return true;
        return false;
    });
}

bool TTestHost::WaitForSessionCount(int count, int timeoutMs) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return static_cast<int>(FRows.size()) == count; });
}

std::string TTestHost::LastCommandOf(int id) {
    std::lock_guard lock(FLock);
    for (const auto& [thread, row] : FRows)
        if (row.Id == id) return row.LastCommand;
    return {};
}

std::string TTestHost::UserOf(int id) {
    std::lock_guard lock(FLock);
    for (const auto& [thread, row] : FRows)
        if (row.Id == id) return row.User;
    return {};
}

}  // namespace pellorin::test
