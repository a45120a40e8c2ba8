#pragma once
// Listeners on a host loop. A listener owns one listening TCP socket (with
// SO_REUSEADDR, backlog SOMAXCONN); the loop watches it, and accepting, the
// host's handlers and ThreadTerminated all run on the loop's thread, in the
// order documented on each class. Listen and StopListening may be called from
// any thread.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/net/ConnList.h"
#include "core/net/ServerThread.h"
#include "core/net/SocketBase.h"

namespace pellorin {

class TmsListenerSocketBase;
class TmsCustomListenerSocket;

using TListenerNotifyEvent = std::function<void(TmsListenerSocketBase& sender)>;
using TmsRequestEvent = std::function<void(TmsCustomListenerSocket& sender, const std::string& peer, bool& allow)>;
using TmsServerThreadEvent = std::function<void(TmsCustomListenerSocket& sender, TmsServerThread& thread)>;
// Creates the thread object for one connection (the host's session class).
using TmsServerThreadFactory = std::function<std::unique_ptr<TmsServerThread>()>;

class TmsListenerSocketBase : public TmsSocketBase {
public:
    explicit TmsListenerSocketBase(THostLoop& loop);
    ~TmsListenerSocketBase() override;

    THostLoop& Loop() const { return FLoop; }

    // Local address to listen on, dotted; empty: all interfaces.
    const std::string& IPHome() const { return FIPHome; }
    void SetIPHome(const std::string& value) { FIPHome = value; }
    // TCP port; 0 lets the system choose (read it with LocalPort()).
    int Port() const { return FPort; }
    void SetPort(int value) { FPort = value; }
    // TimeOut given to sockets of accepted connections (TmsCustomListenerSocket
    // only); 60 by default.
    int ServerSocketTimeOut() const { return FServerSocketTimeOut; }
    void SetServerSocketTimeOut(int value) { FServerSocketTimeOut = value; }
    // Accepted connections are switched to blocking mode (no time-out, no
    // out-of-band notification).
    bool BlockingServerSockets() const { return FBlockingServerSockets; }
    void SetBlockingServerSockets(bool value) { FBlockingServerSockets = value; }

    TListenerNotifyEvent OnStart;
    TListenerNotifyEvent OnStop;

    bool Active() const { return FActive.load(); }

    // Creates, binds and listens, watches for connections, then OnStart.
    // Raises EWinsockError ("[10048] Address already in use", "[10022] Invalid
    // argument" for an IPHome that is not dotted); the listener then stays
    // inactive and holds no descriptor. Listening again first stops.
    virtual void Listen();
    // Stops watching and closes the listening socket, then OnStop. Live
    // connections are not touched. Without a descriptor raises
    // "[10038] Socket operation on non-socket".
    virtual void StopListening();

protected:
    // Runs on the loop thread for each connection waiting to be accepted.
    virtual void AcceptConnection() = 0;
    // accept() on the listening descriptor: the new descriptor and the peer's
    // dotted address; -1 when nothing was waiting. Raises EWinsockError.
    int AcceptHandle(std::string& peer);

    // Stops the loop's watch (and a pending resume); waits for a running
    // accept on another thread. Derived destructors call it first.
    void StopWatching();

private:
    void StartWatching();
    // Stops accepting for a moment (out of descriptors), then watches again.
    void PauseAccepting();

    THostLoop& FLoop;
    std::string FIPHome;
    int FPort = 0;
    int FServerSocketTimeOut = 60;
    bool FBlockingServerSockets = false;
    std::atomic<bool> FActive{false};
    std::mutex FWatchLock;
    THostLoop::TWatchId FWatch = 0;
    THostLoop::TTimerId FPauseTimer = 0;
};

// Hands each accepted connection to a thread of its own.
//
// Accept, on the loop thread: OnConnectionRequested (refused: the connection
// is closed, nothing else happens); the factory creates the thread object,
// suspended, with PeerAddress and IPHome; its Socket gets the descriptor,
// ServerSocketTimeOut, PollDelay, the loop as owner loop, blocking mode when
// BlockingServerSockets, AsyncSelect; OnServerThreadStart; DisableSocketBuffers
// when the host set NoSocketBuffers; Connections.Add; started unless
// SuspendedServer.
//
// End of a thread (ThreadTerminated, on the loop thread, the session thread
// waiting): OnServerThreadTerminate; the socket is freed; Connections.Remove;
// the object is joined and deleted later on the loop thread.
//
// Destroy a listener on its loop thread; live connections are dropped first.
class TmsCustomListenerSocket : public TmsListenerSocketBase {
public:
    explicit TmsCustomListenerSocket(THostLoop& loop);
    ~TmsCustomListenerSocket() override;

    void SetServerThreadClass(TmsServerThreadFactory factory) { FServerThreadClass = std::move(factory); }

    TmsConnList& Connections() { return FConnections; }
    int ThreadCount() const { return FConnections.Count(); }

    // Accepted threads are created and listed but not started.
    bool SuspendedServer() const { return FSuspendedServer; }
    void SetSuspendedServer(bool value) { FSuspendedServer = value; }

    TmsRequestEvent OnConnectionRequested;
    TmsServerThreadEvent OnServerThreadStart;
    TmsServerThreadEvent OnServerThreadTerminate;

    // Loop thread: disconnects the threads one by one, processing the loop
    // until each has ended and been removed; returns when none is left. A
    // suspended thread is started after its Disconnect so that it ends through
    // its body. Errors are swallowed.
    void DropAllConnections();
    // Any thread: Disconnect of thread when it is still listed. Returns false
    // when it is not (it ended meanwhile).
    bool DisconnectThread(TmsServerThread* thread);

protected:
    void AcceptConnection() override;

private:
    friend class TmsServerThread;
    std::unique_ptr<TmsServerThread> CreateThread(int fd, const std::string& peer);
    // Runs on the loop thread when thread's body has returned.
    void ThreadTerminated(TmsServerThread& thread);
    void StartListed(TmsServerThread& thread);

    TmsServerThreadFactory FServerThreadClass;
    TmsConnList FConnections;
    bool FSuspendedServer = false;
    // Owned thread objects until their end (loop thread only).
    std::map<TmsServerThread*, std::unique_ptr<TmsServerThread>> FThreads;
};

// The FTP port's listener.
class TmsListenerSocket : public TmsCustomListenerSocket {
public:
    using TmsCustomListenerSocket::TmsCustomListenerSocket;
};

}  // namespace pellorin
