#pragma once
// Base class of per-connection threads. A listener creates one per accepted
// connection (suspended), gives it the connection's TmsSocket and starts it.
// Execute() is the body; an exception leaving it is caught and dropped (the
// body is expected to handle its own errors). After the body returns, the
// listener's ThreadTerminated runs on the listener's loop thread while this
// thread waits for it (host notified, socket freed, unlisted); the object is
// then joined and deleted on the loop thread.
//
// Session threads run with a small stack (StackSize), so a server can hold
// many idle sessions; bodies must not put large buffers on the stack.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <pthread.h>

#include "core/net/Socket.h"

namespace pellorin {

class TmsCustomListenerSocket;

class TmsServerThread {
public:
    TmsServerThread() = default;
    virtual ~TmsServerThread();
    TmsServerThread(const TmsServerThread&) = delete;
    TmsServerThread& operator=(const TmsServerThread&) = delete;

    // The listener's IPHome at accept time (empty: all addresses), at most 255
    // characters; the peer's dotted address.
    const std::string& IPHome() const { return FIPHome; }
    const std::string& PeerAddress() const { return FPeerAddress; }

    // The connection; valid from accept until ThreadTerminated.
    TmsSocket& Socket() { return *FSocket; }

    // Ends the connection: cancels Socket (the body's pending operation fails
    // with EmsCanceledError). Any thread, while the object lives; does nothing
    // once the socket was freed. Overrides cancel their own sockets first and
    // then call this.
    virtual void Disconnect();

    // Starts a suspended thread (once; later calls do nothing). Raises EmsError
    // when the system cannot create the thread.
    void Start();
    bool Started() const { return FStarted.load(); }

    static constexpr size_t StackSize =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        4 * 1024 * 1024;
#else
        512 * 1024;
#endif

protected:
    // The thread's body.
    virtual void Execute() = 0;

private:
    friend class TmsCustomListenerSocket;
    static void* ThreadMain(void* self);
    void Join();

    std::string FIPHome;
    std::string FPeerAddress;
    TmsCustomListenerSocket* FListener = nullptr;
    std::mutex FSocketLock;  // Disconnect from any thread vs. freeing the socket
    std::unique_ptr<TmsSocket> FSocket;
    std::atomic<bool> FStarted{false};
    bool FJoined = false;
    pthread_t FThread{};
};

}  // namespace pellorin
