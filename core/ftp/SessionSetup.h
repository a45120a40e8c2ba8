#pragma once
// The hosts' part of a session's start and end, shared by every program that
// serves FTP: what the host's thread-start handler gives a new session and
// what its thread-terminate handler takes back, and the two log lines around
// a connection.
//
// Both run on the host's loop thread: PrepareSession in OnServerThreadStart
// (after the host has numbered the connection, reloaded "users.dat" and logged
// RequestedConnectionText), FinishSession in OnServerThreadTerminate.
#include <cstdint>
#include <string>

namespace pellorin {

class TFTPProcessor;
class THostLoop;
class TServerRegistry;
class TmsServerThread;

struct TSessionStart {
    int32_t Id = 0;
    std::string ProgramPath;      // the folder of "users.dat" and "iprules.rec"
    std::string DefaultGreeting;  // the host's version text
};

// "Zero Winsock Buffer" on the control socket; program path (with "/" at the
// end), "Log FTP Commands", "System Type", id and greeting; the data client
// (PollDelay 10, "Zero Winsock Buffer") and the passive listener on loop.
void PrepareSession(TFTPProcessor& session, TServerRegistry& registry, THostLoop& loop, const TSessionStart& start);

// Frees the session's data sockets.
void FinishSession(TFTPProcessor& session);

// "Requested FTP connection from <peer> ID=<id>"
std::string RequestedConnectionText(const std::string& peer, int32_t id);
// "FTP connection with <peer> ended. ID=<id>"
std::string EndedConnectionText(const std::string& peer, int32_t id);

}  // namespace pellorin
