#include "service/FTPServerMainNt.h"

#include <algorithm>
#include <filesystem>

#include "core/accounts/UserFileError.h"
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/SessionSetup.h"
#include "service/LocalTimeText.h"
#include "service/ServiceLogFile.h"
#include "service/ServiceUtils.h"
#include "service/platform/WindowsLogin.h"

namespace pellorin {

namespace {

// The running program's own file: its version data name the server, and its
// folder stands in for a "Program Path" that was never set.
constexpr const char* RunningProgramFile = "/proc/self/exe";

constexpr int ListenerPollDelay = 50;

std::string WithDelimiter(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string RunningProgramFolder() {
    std::error_code error;
    std::filesystem::path file = std::filesystem::read_symlink(RunningProgramFile, error);
    return error ? std::string() : WithDelimiter(file.parent_path().string());
}

// A message as one log line: the users file's texts break lines with "\r".
std::string SingleLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

TFTPProcessor& SessionOf(TmsServerThread& thread) { return dynamic_cast<TFTPProcessor&>(thread); }

}  // namespace

TmsFTPServerForm::TmsFTPServerForm(THostLoop& loop, TServiceOverrides overrides)
    : FLoop(loop), FOverrides(std::move(overrides)) {}

TmsFTPServerForm::~TmsFTPServerForm() { ServiceDestroy(); }

// ---- Service handlers ----

void TmsFTPServerForm::ServiceCreate() {
    FRegistry = std::make_unique<TServerRegistry>(TRegistryHost::Service);
    FCreated = true;
    FProgramPath = CurrentProgramPath();
    FVersionText = ServiceVersionText(RunningProgramFile);
    FUsers = std::make_unique<TUserList>();
    FListeners.clear();
    CreateListeners();
    FNextConnectionId = 0;
}

void TmsFTPServerForm::ServiceStart(bool& started) {
    try {
        if (FTicker) FTicker->Start();
        for (TListenerEntry& entry : FListeners) entry.Listener->Listen();
        Notify([this] { FSender.PostServiceStarted(); });
        if (FTicker) FTicker->ServiceStarted();
        started = true;
    } catch (const std::exception& error) {
        AddLogLine("Error starting server: " + std::string(error.what()));
        started = false;
    }
}

void TmsFTPServerForm::ServiceStop(bool& stopped) {
    try {
        for (auto entry = FListeners.rbegin(); entry != FListeners.rend(); ++entry) entry->Listener->StopListening();
        stopped = true;
        Notify([this] { FSender.PostServiceStopped(); });
        if (FTicker) FTicker->Terminate();
    } catch (const std::exception&) {
        stopped = false;
    }
}

void TmsFTPServerForm::ServiceDestroy() {
    if (!FCreated) return;
    // A listener must outlive its connections: end them while every
    // listener, the users and the settings are still there for their last
    // log lines.
    for (TListenerEntry& entry : FListeners) entry.Listener->DropAllConnections();
    while (!FListeners.empty()) FListeners.pop_back();
    FTicker.reset();
    FUsers.reset();
    FRegistry.reset();
    FCreated = false;
}

// ---- Listeners ----

void TmsFTPServerForm::CreateListeners() {
    const int port = FOverrides.Port ? *FOverrides.Port : static_cast<uint16_t>(Registry().FTPPort());
    const bool blocking = Registry().BlockingServerSockets();
    std::vector<std::string> homes = Registry().IPHomes();
    if (homes.empty()) homes.emplace_back();
    for (const std::string& home : homes) AddListener(home, port, blocking);
}

void TmsFTPServerForm::AddListener(const std::string& ipHome, int port, bool blocking) {
    auto listener = std::make_unique<TmsListenerSocket>(FLoop);
    listener->SetServerThreadClass([this] { return std::make_unique<TFTPProcessor>(*this); });
    listener->SetIPHome(ipHome);
    listener->SetBlockingServerSockets(blocking);
    listener->SetPollDelay(ListenerPollDelay);
    listener->SetPort(port);
    listener->OnStart = [this](TmsListenerSocketBase& sender) { ListenerStarted(sender); };
    listener->OnStop = [this](TmsListenerSocketBase& sender) { ListenerStopped(sender); };
    listener->OnServerThreadStart = [this](TmsCustomListenerSocket& sender, TmsServerThread& thread) {
        SessionStarted(sender, thread);
    };
    listener->OnServerThreadTerminate = [this](TmsCustomListenerSocket& sender, TmsServerThread& thread) {
        SessionEnded(sender, thread);
    };
    FListeners.push_back({ipHome, std::move(listener), 0});
}

TmsFTPServerForm::TListenerEntry& TmsFTPServerForm::EntryOf(const TmsListenerSocketBase& listener) {
    for (TListenerEntry& entry : FListeners)
        if (entry.Listener.get() == &listener) return entry;
    throw Exception("The listener does not belong to the service");
}

std::string TmsFTPServerForm::AddressText(const TListenerEntry& entry) const {
    return entry.IPHome + ":" + std::to_string(entry.BoundPort);
}

void TmsFTPServerForm::ListenerStarted(TmsListenerSocketBase& sender) {
    TListenerEntry& entry = EntryOf(sender);
    // Port 0 lets the system choose: the log names the port clients can use.
    entry.BoundPort = sender.Port() != 0 ? sender.Port() : sender.LocalPort();
    if (!entry.IPHome.empty())
        AddLogLine("FTP Server started. Listening on " + AddressText(entry));
    else
        AddLogLine("FTP Server started. Listening on port " + std::to_string(entry.BoundPort));
}

void TmsFTPServerForm::ListenerStopped(TmsListenerSocketBase& sender) {
    const TListenerEntry& entry = EntryOf(sender);
    if (!entry.IPHome.empty())
        AddLogLine("FTP Server on " + AddressText(entry) + " stopped");
    else
        AddLogLine("FTP Server stopped");
}

// ---- Sessions ----

void TmsFTPServerForm::SessionStarted(TmsCustomListenerSocket&, TmsServerThread& thread) {
    TFTPProcessor& session = SessionOf(thread);
    const int32_t id = ++FNextConnectionId;
    ReloadUsers();
    AddLogLine(RequestedConnectionText(thread.PeerAddress(), id));
    PrepareSession(session, Registry(), FLoop, {id, FProgramPath, FVersionText});
    const std::string since = LongTimeText(LocalTime(std::time(nullptr)));
    std::lock_guard guard(FConnectionStartLock);
    Notify([&] { FSender.PostConnectionStart(thread.PeerAddress(), id, since); });
}

void TmsFTPServerForm::SessionEnded(TmsCustomListenerSocket&, TmsServerThread& thread) {
    TFTPProcessor& session = SessionOf(thread);
    {
        std::lock_guard guard(FConnectionEndLock);
        Notify([&] { FSender.PostConnectionEnd(session.SessionId()); });
    }
    FinishSession(session);
    AddLogLine(EndedConnectionText(thread.PeerAddress(), session.SessionId()));
}

// Edits made while the service runs apply from the next connection on. A
// file of the wrong size cannot be used at all: the service says so and
// ends; the connection is refused (the error reaches the listener, which
// closes it).
void TmsFTPServerForm::ReloadUsers() {
    try {
        FUsers->LoadFromFile(FProgramPath + "users.dat");
    } catch (const EUserFileError& error) {
        AddLogLine(SingleLine(error.Message()));
        if (OnEndProgram) OnEndProgram(1);
        throw;
    }
}

int TmsFTPServerForm::ActiveSessionCount() {
    int count = 0;
    for (const TListenerEntry& entry : FListeners) count += entry.Listener->ThreadCount();
    return count;
}

void TmsFTPServerForm::SetSessionLastCommand(TFTPProcessor& session, const std::string& word) {
    Notify([&] { FSender.PostLastCommand(session.SessionId(), word); });
}

void TmsFTPServerForm::SetSessionUser(TFTPProcessor& session, const std::string& name) {
    Notify([&] { FSender.PostSessionUser(session.SessionId(), name); });
}

std::unique_ptr<TSessionLogon> TmsFTPServerForm::BeginSessionLogon(TFTPProcessor&) {
    if (!Registry().EnableWindowsLogin()) return nullptr;
    return LogonAndImpersonate(Registry().WindowsUserName(), Registry().WindowsPassword());
}

// ---- Log lines ----

void TmsFTPServerForm::AddLogLine(const std::string& text) {
    std::lock_guard guard(FLogLock);
    Notify([&] { FSender.PostLogLine(text); });
    const std::tm now = LocalTime(std::time(nullptr));
    const std::string line = LogLineText(text, now);
    if (OnLogLine) OnLogLine(line);
    WriteLogFile(line, now);
}

void TmsFTPServerForm::WriteLogFile(const std::string& line, const std::tm& when) {
    try {
        const std::string fileName = LogFileName(CurrentProgramPath(), when);
        if (!Registry().LogToFile()) return;
        AppendLogLine(fileName, line);
        FLogFileProblems.Clear();
    } catch (const std::exception& error) {
        FLogFileProblems.Report(error.what());
    }
}

std::string TmsFTPServerForm::CurrentProgramPath() {
    std::string folder = FOverrides.ProgramPath ? *FOverrides.ProgramPath : Registry().ProgramPath();
    return folder.empty() ? RunningProgramFolder() : WithDelimiter(folder);
}

void TmsFTPServerForm::Notify(const std::function<void()>& send) {
    try {
        send();
        FNotifyProblems.Clear();
    } catch (const std::exception& error) {
        FNotifyProblems.Report(error.what());
    }
}

}  // namespace pellorin
