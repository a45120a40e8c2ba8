#pragma once
// TFTPProcessor: one FTP control connection, served on a thread of its own.
//
// The listener creates the session suspended; the host's thread-start handler
// fills in the host-given fields (SetProgramPath ... SetDataSockets, see
// SessionSetup.h) and the listener starts it. The thread greets the client,
// reads command lines one at a time, runs each through the command table
// (CommandTable.cpp) and ends when the client quits, the connection fails, the
// host disconnects it or a limit is reached. Transfers run synchronously in
// the same thread: one command at a time.
//
// Handlers. Every command of the table has one member Do<Verb>(line), given
// the trimmed command line as received (letter case kept). The table applies
// the login gate and resets the unknown-command count before the handler
// runs; a handler answers with SendReply and may set FQuit. An exception that
// leaves a handler ends the session (logged as "(id) 'Error: <message>").
// The command families live in their own files: Session.cpp, Login.cpp,
// FileSystemView.cpp, DataConnection.cpp, Listings.cpp, Transfers.cpp,
// FileCommands.cpp, SiteCommands.cpp.
//
// Threads. Everything here runs on the session thread except: Disconnect (any
// thread), the urgent-data abort handler and the passive listener's accept
// (both on the host's loop thread). Those touch only the data sockets, under
// FDataLock, and the atomic flags FPassiveArrived and FAbortRequested. The
// host frees the data sockets (FreeDataSockets) only after the thread body has
// returned.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/accounts/RulesList.h"
#include "core/accounts/User.h"
#include "core/base/Stream.h"
#include "core/ftp/DirMapper.h"
#include "core/ftp/SessionHost.h"
#include "core/net/ClientSocket.h"
#include "core/net/ServerThread.h"
#include "core/net/SimpleListener.h"

namespace pellorin {

class Exception;
class TServerRegistry;
class TUserList;

class TFTPProcessor : public TmsServerThread {
public:
    explicit TFTPProcessor(TSessionHost& host);
    ~TFTPProcessor() override;

    // Host, on its loop thread, before the thread starts.
    void SetProgramPath(const std::string& value) { FProgramPath = value; }
    void SetLogCommands(bool value) { FLogCommands = value; }
    void SetUnixListing(uint8_t value) { FUnixListing = value; }
    void SetSessionId(int32_t value) { FSessionId = value; }
    void SetDefaultGreeting(const std::string& value) { FDefaultGreeting = value.substr(0, 255); }
    // The session's two data sockets (the client socket for active mode, the
    // passive listener with the socket it accepts into); owned by the session
    // object until FreeDataSockets.
    void SetDataSockets(std::unique_ptr<TmsClientSocket> client, std::unique_ptr<TmsSimpleListenerSocket> listener);
    // Host, on its loop thread, once the thread body has ended.
    void FreeDataSockets();

    int32_t SessionId() const { return FSessionId; }
    const std::string& ProgramPath() const { return FProgramPath; }

    // Cancels the data sockets, then the control connection: the pending
    // operation of the session fails with EmsCanceledError and the session
    // ends. Any thread.
    void Disconnect() override;

protected:
    void Execute() override;

    // ---- Session operations (Session.cpp, FTPProcessor.cpp) ----
    TSessionHost& Host() { return FHost; }
    TServerRegistry& Registry();
    TUserList& Users();
    // SendLine on the control connection (serialised), then logged when
    // command logging is on.
    void SendReply(const std::string& text);
    // One line from the control connection (without its line end); sets
    // FLastCommand and tells the host; logged (passwords masked) when command
    // logging is on.
    std::string ReadCommand();
    // The text after the first blank of line, untrimmed; empty without one.
    static std::string ArgumentOf(const std::string& line);
    // "(    id)" + text as one log line of the host, whatever FLogCommands says.
    void LogAlways(const std::string& text);
    // "binary" or "ASCII", after FAsciiType.
    std::string TypeName() const;

    // ---- Data connections (DataConnection.cpp, DataTransfer.cpp) ----
    // Closes the passive listener when passive mode is on (FPassive := false).
    void StopPassive();
    // Opens the passive listener; the "h1,h2,h3,h4,p1,p2" text of the PASV
    // reply, empty when no port could be opened (FPassive stays false then).
    std::string StartPassive();
    // Answers "425 This server accepts only passive connections" and returns
    // true when "Passive Only" is on and passive mode is not set up.
    bool RefusedAsNotPassive();
    // The transfer primitives. Each opens the data connection (passive: waits
    // for the client's connection, up to the data socket's time-out, and takes
    // it only from the client's own address; active: connects to
    // FPortHost:FPortNumber), moves the bytes in FSendBlock / FRecvBlock
    // blocks and closes it; passive mode is off and FRestOffset is -1
    // afterwards, whether the transfer succeeded or not. Failures raise
    // (EWinsockError, EmsTimedOutError, EmsCanceledError, ...). An urgent-data
    // abort during the transfer answers "226 Abort command successful. Closing
    // data connection" before the EmsCanceledError reaches the caller.
    //
    // The stream from FRestOffset (when 0 or more) to its end.
    void SendData(TStream& stream);
    // The open file fd (not closed here) from FRestOffset (when 0 or more) to
    // size (-1: its current size), without copying (sendfile).
    void SendData(int fd, int64_t size = -1);
    // Everything the client sends until it closes the data connection, into
    // the stream: at FRestOffset when it is 0 or more, else at the stream's
    // position when append is set, else from 0.
    void ReceiveData(TStream& stream, bool append);
    // The common end of a failed transfer of LIST, RETR, STOR, APPE and STOU:
    // an active-mode connect that timed out ("[10060]") is logged as
    // "Timeout when connecting to the Client" and ends the session without a
    // reply; anything else answers "426 File transfer aborted. " + message.
    void TransferFailed(const Exception& error);

    // ---- Login (Login.cpp) ----
    bool CheckPassword(const std::string& name, const std::string& password);
    // "IP Rules" applied to the peer: true when the address is refused.
    bool RefusedByIPRules();

    // ---- File system view (FileSystemView.cpp) ----
    // A name as listed (a shortcut's name reaches its target; sets
    // FLastWasLink); empty when the name cannot be used.
    std::string ResolveName(const std::string& name);
    // A path in the tree (never through a shortcut entry); empty when it
    // cannot be mapped.
    std::string ResolvePath(const std::string& path);
    // The local directory (ending in "/") of an MKD or RMD argument; empty when
    // refused.
    std::string ResolveDirArgument(const std::string& path, bool forCreate);

    // ---- Command dispatch (CommandTable.cpp) ----
    // Runs one trimmed, non-empty command line through the table (or counts it
    // as unknown). Virtual so that tests can put a command of their own in
    // front.
    virtual void ExecuteCommand(const std::string& line);

    // ---- Command handlers: one per command of the table ----
    // Login.cpp
    void DoUser(const std::string& line);
    void DoPass(const std::string& line);
    // FileSystemView.cpp
    void DoPwd(const std::string& line);
    void DoCwd(const std::string& line);
    void DoCdup(const std::string& line);
    // FileCommands.cpp
    void DoRmd(const std::string& line);
    void DoMkd(const std::string& line);
    void DoRnfr(const std::string& line);
    void DoRnto(const std::string& line);
    void DoDele(const std::string& line);
    void DoSize(const std::string& line);
    void DoMdtm(const std::string& line);
    void DoSyst(const std::string& line);
    void DoNoop(const std::string& line);
    void DoHelpSite(const std::string& line);
    void DoHelp(const std::string& line);
    void DoAllo(const std::string& line);
    void DoStat(const std::string& line);
    // DataConnection.cpp
    void DoType(const std::string& line);
    void DoPort(const std::string& line);
    void DoPasv(const std::string& line);
    void DoAbor(const std::string& line);
    void DoMode(const std::string& line);
    void DoStru(const std::string& line);
    // Listings.cpp
    void DoList(const std::string& line);
    void DoNlst(const std::string& line);
    // Re-reads the current directory and sends its listing (style after
    // FUnixListing), the entries whose names match mask.
    void SendListing(const std::string& mask);
    // Transfers.cpp
    void DoRest(const std::string& line);
    void DoRetr(const std::string& line);
    void DoStore(const std::string& line);  // STOR, APPE and STOU
    // Sends the file in the current type (ASCII: CR LF line ends).
    void SendFile(const std::string& path);
    // Fills the file from the data connection: APPE (append) adds to an
    // existing file, a restart offset writes into the existing file from
    // there, anything else creates the file or empties it (createNew: only a
    // new name will do).
    void ReceiveFile(const std::string& path, bool append, bool createNew = false);
    // A new name of 12 random characters in the current directory: its local
    // path (empty without a current directory).
    std::string UniqueName();
    // SiteCommands.cpp
    void DoSite(const std::string& line);
    // Runs one SITE text (subcommand and arguments); true when the account
    // record must be read again (PASS, RIGHTS). The subcommands get the text
    // after their word, their right already checked (SiteCommands.cpp,
    // SiteZip.cpp, SiteConsole.cpp, SiteAccount.cpp).
    bool SiteDispatch(const std::string& text);
    void SiteZip(const std::string& text);
    void SiteUnzip(const std::string& text);
    void SiteCopy(const std::string& text);
    void SiteStamp(const std::string& text);
    void SitePass(const std::string& text);
    void SiteDosShell(const std::string& text);
    void SiteExec(const std::string& text);
    void SiteRights(const std::string& text);
    // Session.cpp
    void DoQuit(const std::string& line);
    void DoRein(const std::string& line);
    void DoAcct(const std::string& line);  // ACCT and SMNT

    // ---- Fields ----
    std::unique_ptr<TRulesList> FRules;
    std::string FLogText;
    int32_t FIdleSeconds = 0;
    bool FAsciiType = false;
    // 64 bits: a restart beyond 2 GiB must be possible.
    int64_t FRestOffset = -1;
    int32_t FConnCount = 0;
    int32_t FSendBlock = 32768;
    int32_t FRecvBlock = 32768;
    // Read by the abort handler on the loop thread.
    std::atomic<bool> FPassive{false};
    std::unique_ptr<TFTPDirMapper> FDirMapper;
    std::string FPortHost;
    uint16_t FPortNumber = 0;
    std::string FRenameFrom;
    std::string FRenameTo;
    std::string FLastCommand;
    std::string FUserName;
    std::string FPassword;
    std::atomic<bool> FPassiveArrived{false};
    bool FLogCommands = false;
    int32_t FSessionId = 0;
    std::string FDefaultGreeting;
    uint8_t FUnixListing = 1;
    std::unique_ptr<TmsClientSocket> FDataClient;
    std::string FProgramPath;
    std::unique_ptr<TmsSimpleListenerSocket> FPassiveListener;

    // Command loop state.
    std::string FTypedUser;
    std::string FTypedPassword;
    bool FLoggedIn = false;
    TUser FUserRecord;
    int FUnknownCount = 0;
    bool FQuit = false;
    bool FLastWasLink = false;

private:
    // Session.cpp
    void RunCommandLoop();
    // Start-up steps before the greeting; false when the session is refused.
    bool AdmitClient();
    void ApplyLimits();
    void SendGreeting();
    void UnknownCommand();
    // Loop thread: urgent data arrived on the control connection.
    void OutOfBandArrived();
    // Runs fn on the host's loop thread and waits for it.
    void OnHostThread(const std::function<void()>& fn);
    // The line as it goes into the log: passwords of PASS and SITE PASS
    // masked.
    static std::string MaskedForLog(const std::string& line);

    // Login.cpp: roots the file system view at the account's home directory.
    void EnterHomeDirectory();

    // DataTransfer.cpp
    void RunTransfer(int blockSize, const std::function<void(TmsSocket& data)>& move);
    void ConnectActive();
    TmsSocket& AcceptPassiveConnection();
    void BeginTransfer(bool passive);
    // Ends the transfer's abort window; true when an urgent-data abort
    // canceled it.
    bool EndTransfer();
    void AnswerAbort();
    // DataConnection.cpp
    std::string PassiveReplyText(const std::string& address, int port);

    TSessionHost& FHost;
    std::mutex FReplyLock;  // one reply at a time on the control connection
    // Guards the data socket pointers against Disconnect and the abort
    // handler, and FTransferRunning.
    std::mutex FDataLock;
    bool FTransferRunning = false;
    bool FTransferPassive = false;
    std::atomic<bool> FAbortRequested{false};
    std::unique_ptr<TSessionLogon> FLogon;
};

}  // namespace pellorin
