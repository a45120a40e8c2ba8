// The session object: what the host gives it, the thread body, and the
// operations every command handler uses to talk to the client and the host.
#include "core/ftp/FTPProcessor.h"

#include <cstdio>

#include "core/base/StrUtils.h"
#include "core/net/HostLoop.h"

namespace pellorin {

namespace {

std::string MessageOf(const std::exception& error) {
    if (auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    return error.what();
}

// Where the masked part of a logged line starts: behind the word PASS of a
// PASS line or of a SITE PASS line, and behind one blank that follows it;
// npos when the line carries no password.
size_t SecretStart(const std::string& line) {
    size_t word = std::string::npos;
    if (StartsText("PASS", line)) {
        word = 0;
    } else if (StartsText("SITE ", line)) {
        size_t argument = line.find_first_not_of(' ', 5);
        if (argument != std::string::npos && StartsText("PASS", std::string_view(line).substr(argument)))
            word = argument;
    }
    if (word == std::string::npos) return word;
    size_t start = word + 4;
    return start < line.size() && line[start] == ' ' ? start + 1 : start;
}

}  // namespace

TFTPProcessor::TFTPProcessor(TSessionHost& host) : FHost(host) {}

TFTPProcessor::~TFTPProcessor() = default;

void TFTPProcessor::SetDataSockets(std::unique_ptr<TmsClientSocket> client,
                                   std::unique_ptr<TmsSimpleListenerSocket> listener) {
    std::lock_guard lock(FDataLock);
    FDataClient = std::move(client);
    FPassiveListener = std::move(listener);
}

void TFTPProcessor::FreeDataSockets() {
    std::unique_ptr<TmsClientSocket> client;
    std::unique_ptr<TmsSimpleListenerSocket> listener;
    {
        std::lock_guard lock(FDataLock);
        client = std::move(FDataClient);
        listener = std::move(FPassiveListener);
    }
    // Freed outside the lock: a listener stops its loop watch on the way out.
}

void TFTPProcessor::Disconnect() {
    {
        std::lock_guard lock(FDataLock);
        if (FDataClient) FDataClient->Cancel();
        // A passive transfer would otherwise run on to its end after the host
        // asked the session to stop.
        if (FPassiveListener) {
            FPassiveListener->Cancel();
            FPassiveListener->Socket().Cancel();
        }
    }
    TmsServerThread::Disconnect();
}

void TFTPProcessor::Execute() {
    try {
        FRules = std::make_unique<TRulesList>();
        FRules->LoadFromFile(FProgramPath + "iprules.rec");
        if (FPassiveListener)
            FPassiveListener->OnSLSConnectionRequested = [this](TmsSimpleListenerSocket&) { FPassiveArrived = true; };
        RunCommandLoop();
    } catch (const std::exception& error) {
        try {
            StopPassive();
        } catch (...) {
        }
        try {
            LogAlways(" 'Error: " + MessageOf(error));
        } catch (...) {
            // The host is gone; nobody is left to tell.
        }
    }
    FRules.reset();
}

TServerRegistry& TFTPProcessor::Registry() { return FHost.Registry(); }

TUserList& TFTPProcessor::Users() { return FHost.Users(); }

void TFTPProcessor::OnHostThread(const std::function<void()>& fn) { FHost.Loop().Send(fn); }

void TFTPProcessor::SendReply(const std::string& text) {
    {
        std::lock_guard lock(FReplyLock);
        Socket().SendLine(text);
    }
    if (FLogCommands) LogAlways(" " + text);
}

std::string TFTPProcessor::ReadCommand() {
    std::string line = Socket().ReadLine();
    FLastCommand = line.substr(0, line.find(' '));
    OnHostThread([this] { FHost.SetSessionLastCommand(*this, FLastCommand); });
    if (FLogCommands) LogAlways(" " + MaskedForLog(line));
    return line;
}

std::string TFTPProcessor::ArgumentOf(const std::string& line) {
    size_t blank = line.find(' ');
    return blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

void TFTPProcessor::LogAlways(const std::string& text) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "(%6d)", static_cast<int>(FSessionId));
    FLogText = prefix + text;
    OnHostThread([this] { FHost.AddLogLine(FLogText); });
}

std::string TFTPProcessor::TypeName() const { return FAsciiType ? "ASCII" : "binary"; }

std::string TFTPProcessor::MaskedForLog(const std::string& line) {
    // Judged on the line as the command loop will see it (leading blanks and
    // control characters gone), so that no spelling of the command that the
    // loop accepts slips a password into the log.
    std::string text = TrimLeft(line);
    size_t secret = SecretStart(text);
    if (secret == std::string::npos) return line;
    for (size_t i = secret; i < text.size(); ++i) text[i] = 'X';
    return text;
}

}  // namespace pellorin
