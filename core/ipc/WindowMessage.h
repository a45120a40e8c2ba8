#pragma once
// Window messages between processes of one machine.
//
// A window handle is a 32-bit number naming the window's endpoint: a Unix
// stream socket "window-<handle>" in the endpoint folder of the user running
// the window (IpcFolders.h). The low 22 bits of the handle are the window's
// process id (the sender finds the user through it), the high 10 bits tell
// apart the endpoints of one process.
//
// Sending a message: connect, write the message number and the first
// parameter (two 32-bit numbers in machine byte order), then wait, up to a
// time-out, for the one-byte answer that the window's handler has run. A
// handle of 0, a window that is gone or refuses, or no answer in time is a
// failed send: SendWindowMessage returns false and nothing else happens.
//
// The window accepts only senders running as its own user or as root
// (SO_PEERCRED); others are disconnected unanswered.
#include <cstdint>
#include <string>

namespace pellorin {

inline constexpr int DefaultSendTimeOut = 2000;  // milliseconds

// Sends and waits; true once the window has answered. Never raises.
bool SendWindowMessage(uint32_t handle, uint32_t message, uint32_t param, int timeOutMs = DefaultSendTimeOut);

// One sender's connection as the window sees it: the message, then the answer.
class TWindowPeer {
public:
    enum class TState { Partial, Complete, Gone };

    explicit TWindowPeer(int fd) : FHandle(fd) {}
    ~TWindowPeer();
    TWindowPeer(const TWindowPeer&) = delete;
    TWindowPeer& operator=(const TWindowPeer&) = delete;

    int Handle() const { return FHandle; }
    // Reads what has arrived without blocking.
    TState ReadMore();
    uint32_t Message() const { return FWords[0]; }
    uint32_t Param() const { return FWords[1]; }
    // False once the sender has stopped waiting (timed out or gone): whatever
    // it wrote into a block may have been overwritten since.
    bool SenderWaiting() const;
    // Tells the sender that the message has been handled.
    void Answer();

private:
    int FHandle;
    uint32_t FWords[2] = {0, 0};
    size_t FReceived = 0;
};

// The receiving end of a window's messages: a listening socket, non-blocking,
// removed again when the object goes.
// Raises EOSError when the endpoint folder is not private to this user or the
// socket cannot be created.
class TWindowEndpoint {
public:
    TWindowEndpoint();
    ~TWindowEndpoint();
    TWindowEndpoint(const TWindowEndpoint&) = delete;
    TWindowEndpoint& operator=(const TWindowEndpoint&) = delete;

    uint32_t Handle() const { return FHandle; }
    const std::string& Path() const { return FPath; }
    int ListenHandle() const { return FListenHandle; }
    // The next waiting sender of this user or root (others are disconnected);
    // -1 when none is waiting.
    int AcceptPeer();

private:
    uint32_t FHandle;
    std::string FPath;
    int FListenHandle = -1;
};

}  // namespace pellorin
