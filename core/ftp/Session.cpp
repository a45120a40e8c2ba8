// The command loop: admission, greeting, reading and dispatching commands;
// the session-level commands QUIT, REIN, ACCT and SMNT; the urgent-data abort.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/base/StrUtils.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"
#include "core/net/HostLoop.h"

namespace pellorin {

namespace {

// Data blocks are 2^(n+1) bytes. The exponent is kept to what a transfer
// buffer can sensibly be (32 MiB at most): a shift by a value from the
// settings must never overflow.
int32_t BlockSizeOf(int32_t exponent) { return int32_t{2} << std::clamp(exponent, 0, 24); }

int32_t IdleSecondsOf(int32_t minutes) {
    int64_t seconds = int64_t{minutes} * 60;
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, 0, std::numeric_limits<int32_t>::max()));
}

// Ends the loop the way every path must: control connection closed, file
// system view and system logon gone.
class TLoopEnd {
public:
    TLoopEnd(TmsSocket& control, std::unique_ptr<TFTPDirMapper>& mapper, std::unique_ptr<TSessionLogon>& logon)
        : FControl(control), FMapper(mapper), FLogon(logon) {}
    ~TLoopEnd() {
        try {
            FControl.Close();
        } catch (...) {
            // The connection is gone either way.
        }
        FMapper.reset();
        FLogon.reset();
    }
    TLoopEnd(const TLoopEnd&) = delete;
    TLoopEnd& operator=(const TLoopEnd&) = delete;

private:
    TmsSocket& FControl;
    std::unique_ptr<TFTPDirMapper>& FMapper;
    std::unique_ptr<TSessionLogon>& FLogon;
};

}  // namespace

void TFTPProcessor::RunCommandLoop() {
    TLoopEnd loopEnd(Socket(), FDirMapper, FLogon);
    OnHostThread([this] { FConnCount = Host().ActiveSessionCount(); });
    if (!AdmitClient()) return;
    ApplyLimits();
    // Set on the loop thread, where the socket's notifications run.
    OnHostThread([this] { Socket().OnOutOfBand = [this](TmsSocket&) { OutOfBandArrived(); }; });

    FLoggedIn = false;
    FDirMapper = std::make_unique<TFTPDirMapper>();
    FQuit = false;
    FRestOffset = -1;
    try {
        FLogon = Host().BeginSessionLogon(*this);
    } catch (...) {
        SendReply("501 Error processing Windows login.  Disconnecting...");
        throw;
    }
    FRenameFrom.clear();
    FRenameTo.clear();
    FPassive = false;
    FUserRecord = TUser();
    FAsciiType = false;
    SendGreeting();

    while (!FQuit) {
        std::string line = Trim(ReadCommand());
        if (!line.empty()) {
            ExecuteCommand(line);
        } else if (!FLoggedIn || Socket().Disconnected()) {
            // Before login an empty line ends the session; after the client
            // has closed the connection nothing more can come.
            break;
        } else {
            UnknownCommand();
        }
    }
}

bool TFTPProcessor::AdmitClient() {
    if (Registry().MaximumConnections() < FConnCount) {
        SendReply("410 Maximum allowed number of connections reached.  Please come back later.");
        return false;
    }
    if (Registry().IPRulesToUsers() == 0 && RefusedByIPRules()) {
        SendReply("510 You are not allowed to talk");
        return false;
    }
    return true;
}

void TFTPProcessor::ApplyLimits() {
    FSendBlock = BlockSizeOf(Registry().SendBufferSize());
    FRecvBlock = BlockSizeOf(Registry().ReceiveBufferSize());
    FIdleSeconds = IdleSecondsOf(Registry().IdleTimeout());
    Socket().SetTimeOut(FIdleSeconds);
}

void TFTPProcessor::SendGreeting() {
    std::vector<std::string> greeting = Registry().Greeting();
    if (greeting.empty()) {
        SendReply("220 " + FDefaultGreeting);
        return;
    }
    SendReply("220-" + FDefaultGreeting);
    for (size_t i = 0; i < greeting.size(); ++i)
        SendReply((i + 1 < greeting.size() ? "220-" : "220 ") + greeting[i]);
}

void TFTPProcessor::UnknownCommand() {
    ++FUnknownCount;
    if (FUnknownCount < 10) {
        SendReply("502 Unknown command");
        return;
    }
    SendReply("502 Too many unknown commands.  Disconnecting");
    FQuit = true;
}

void TFTPProcessor::DoQuit(const std::string&) {
    StopPassive();
    SendReply("221 Aba he");
    FQuit = true;
}

void TFTPProcessor::DoRein(const std::string&) {
    FTypedUser.clear();
    FTypedPassword.clear();
    FLoggedIn = false;
    StopPassive();
    SendReply("220 Ready for new user");
}

void TFTPProcessor::DoAcct(const std::string&) { SendReply("202 Command not needed at this site"); }

void TFTPProcessor::OutOfBandArrived() {
    // Runs on the host's loop thread, which must never wait for a client: it
    // only cancels the transfer in progress. The session thread then reads the
    // ABOR line and answers it (AnswerAbort). Without a transfer the ABOR line
    // is an ordinary command for the loop.
    std::lock_guard lock(FDataLock);
    if (!FTransferRunning) return;
    FAbortRequested = true;
    if (FTransferPassive) {
        if (FPassiveListener) {
            FPassiveListener->Cancel();
            FPassiveListener->Socket().Cancel();
        }
    } else if (FDataClient) {
        FDataClient->Cancel();
    }
}

}  // namespace pellorin
