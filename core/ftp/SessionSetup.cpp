#include "core/ftp/SessionSetup.h"

#include <memory>

#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

void PrepareSession(TFTPProcessor& session, TServerRegistry& registry, THostLoop& loop, const TSessionStart& start) {
    bool zeroBuffers = registry.ZeroWinsockBuffer();
    session.Socket().SetNoSocketBuffers(zeroBuffers);
    std::string programPath = start.ProgramPath;
    if (!programPath.empty() && programPath.back() != '/') programPath += '/';
    session.SetProgramPath(programPath);
    session.SetLogCommands(registry.LogFTPCommands());
    session.SetUnixListing(static_cast<uint8_t>(registry.SystemType()));

    auto client = std::make_unique<TmsClientSocket>();
    client->SetOwnerLoop(&loop);
    client->SetPollDelay(10);
    client->SetNoSocketBuffers(zeroBuffers);
    auto listener = std::make_unique<TmsSimpleListenerSocket>(loop);
    listener->SetBlocking(false);
    session.SetDataSockets(std::move(client), std::move(listener));

    session.SetSessionId(start.Id);
    session.SetDefaultGreeting(start.DefaultGreeting);
}

void FinishSession(TFTPProcessor& session) { session.FreeDataSockets(); }

std::string RequestedConnectionText(const std::string& peer, int32_t id) {
    return "Requested FTP connection from " + peer + " ID=" + std::to_string(id);
}

std::string EndedConnectionText(const std::string& peer, int32_t id) {
    return "FTP connection with " + peer + " ended. ID=" + std::to_string(id);
}

}  // namespace pellorin
