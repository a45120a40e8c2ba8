#pragma once
// What every socket has: its descriptor, blocking mode, inactivity time-out,
// cancellation and the loop that delivers its notifications.
//
// Time-out: operations count inactivity in whole seconds. Each operation calls
// StartTimeOut, ResetTimeOut after every transfer and StopTimeOut at its end;
// a wait that passes TimeOut seconds (1 second when TimeOut is 0 or less)
// without a byte moved ends the operation with EmsTimedOutError. A blocking
// socket counts no time-out: it waits without limit (still cancelable).
//
// Threads: a socket is used by one thread at a time for its operations, but
// Cancel, Close and the flags (Canceled, Connected, Disconnected, TimedOut) may
// be used from any thread. The descriptor of a running operation stays open
// until that operation has left it, so a Close from another thread never lets
// the operation touch a reused descriptor.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/net/HostLoop.h"

namespace pellorin {

class TmsSocketBase {
public:
    TmsSocketBase();
    virtual ~TmsSocketBase();
    TmsSocketBase(const TmsSocketBase&) = delete;
    TmsSocketBase& operator=(const TmsSocketBase&) = delete;

    // Always "2.1"; SetVersion does nothing.
    std::string Version() const { return "2.1"; }
    void SetVersion(const std::string&) {}

    // Block size of stream transfers; 32768 at creation.
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int value) { FBufferSize = value > 0 ? value : 1; }

    // Kept for the hosts' settings; the socket waits on events and never
    // sleeps, so this has no effect. -1 at creation.
    int PollDelay() const { return FPollDelay; }
    void SetPollDelay(int value) { FPollDelay = value; }

    // Inactivity time-out in seconds; 60 at creation.
    int TimeOut() const { return FTimeOut.load(); }
    void SetTimeOut(int seconds) { FTimeOut = seconds; }

    bool Blocking() const { return FBlocking.load(); }
    // Blocking sockets count no time-out and get no notifications; switching to
    // blocking stops the notifications of the socket.
    virtual void SetBlocking(bool value);

    // The descriptor, -1 when there is none.
    int Handle() const { return FHandle.load(); }
    // Takes an open descriptor (made non-blocking and close-on-exec); a
    // descriptor already there is closed first.
    void SetHandle(int fd);

    int LastResult() const { return FLastResult.load(); }
    int LastAsyncError() const { return FLastAsyncError.load(); }

    // The loop on which notifications of this socket run (out-of-band data);
    // none by default. Sockets of a listener get the listener's loop.
    THostLoop* OwnerLoop() const { return FOwnerLoop; }
    void SetOwnerLoop(THostLoop* loop) { FOwnerLoop = loop; }

    // Local and peer address of the descriptor (dotted text, port); "" and 0
    // when they cannot be read.
    std::string LocalAddress() const;
    int LocalPort() const;
    std::string PeerAddress() const;
    int PeerPort() const;

    void StartTimeOut();
    void StopTimeOut();
    void ResetTimeOut();
    // True after an operation timed out, until ResetTimeOut; always false on a
    // blocking socket.
    bool TimedOut() const;

    bool Canceled() const { return FCanceled.load(); }

protected:
    // Holds the descriptor open for the duration of one operation; Fd() is -1
    // when the socket has none.
    class TUse {
    public:
        explicit TUse(TmsSocketBase& socket);
        ~TUse();
        TUse(const TUse&) = delete;
        TUse& operator=(const TUse&) = delete;
        int Fd() const { return FFd; }

    private:
        TmsSocketBase& FSocket;
        int FFd;
    };

    // StartTimeOut for its life time, StopTimeOut at its end.
    class TTimeOutScope {
    public:
        explicit TTimeOutScope(TmsSocketBase& socket) : FSocket(socket) { FSocket.StartTimeOut(); }
        ~TTimeOutScope() { FSocket.StopTimeOut(); }
        TTimeOutScope(const TTimeOutScope&) = delete;
        TTimeOutScope& operator=(const TTimeOutScope&) = delete;

    private:
        TmsSocketBase& FSocket;
    };

    // One step of an operation: calls io() until it succeeds, waiting for
    // events on fd while it would block. io returns a byte count or -1 with
    // errno set. The result (>= 0) is stored in LastResult and resets the
    // time-out. Raises EmsCanceledError (also after a successful io once Cancel
    // was called), EmsTimedOutError, or EWinsockError for the error
    // ("[10038] Socket operation on non-socket" when fd is -1).
    long Transfer(int fd, short events, const std::function<long()>& io);

    enum class TWait { Ready, TimedOut, Canceled };
    // Waits until fd reports one of events, the inactivity deadline passes (on
    // a non-blocking socket with a started time-out) or Cancel was called.
    TWait WaitFor(int fd, short events);

    // Takes the descriptor away (Handle becomes -1) and closes it, at once or,
    // when an operation still uses it, when that operation ends. shutdownHow
    // is passed to shutdown() first when >= 0; its failure raises only when
    // raiseErrors is set. Returns false when there was no descriptor.
    bool ReleaseHandle(int shutdownHow, bool raiseErrors);
    // Shuts the descriptor down both ways so that waits in other threads end.
    void WakeOperations();
    void SetLastResult(long value) { FLastResult = static_cast<int>(value); }
    void SetLastAsyncError(int value) { FLastAsyncError = value; }
    void SetCanceled(bool value) { FCanceled = value; }
    // Called with the new descriptor after SetHandle and before it is used.
    virtual void HandleAssigned() {}
    // Stops notifications (before the descriptor is closed).
    virtual void StopNotifications() {}

private:
    void KeepUrgentDataInline(int fd);
    using TClock = std::chrono::steady_clock;
    int TimeOutSeconds() const { return FTimeOut > 0 ? FTimeOut.load() : 1; }
    void CloseDeferred();

    int FBufferSize = 32768;
    int FPollDelay = -1;
    std::atomic<int> FTimeOut{60};
    std::atomic<bool> FBlocking{false};
    THostLoop* FOwnerLoop = nullptr;

    std::atomic<int> FHandle{-1};
    std::atomic<int> FLastResult{0};
    std::atomic<int> FLastAsyncError{0};
    std::atomic<bool> FCanceled{false};

    std::atomic<bool> FCounting{false};
    std::atomic<bool> FExpired{false};
    std::atomic<TClock::rep> FDeadline{0};

    std::mutex FHandleLock;
    int FUsers = 0;                  // operations holding a descriptor
    std::vector<int> FDeferredClose; // closed when the last operation leaves
};

}  // namespace pellorin
