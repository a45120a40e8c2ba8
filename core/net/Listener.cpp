#include "core/net/Listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/Errors.h"

namespace pellorin {

namespace {

constexpr size_t ShortTextLength = 255;

// A session writes its replies as small separate writes, often two in a row
// (150 then 226): under Nagle's rule the second one would wait for the
// client's delayed acknowledgement of the first, up to 40 ms per reply.
void SendSmallWritesAtOnce(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

TmsCustomListenerSocket::TmsCustomListenerSocket(THostLoop& loop) : TmsListenerSocketBase(loop) {}

TmsCustomListenerSocket::~TmsCustomListenerSocket() {
    StopWatching();
    // Every thread's end refers back to this listener: none may outlive it.
    if (ThreadCount() > 0) DropAllConnections();
}

void TmsCustomListenerSocket::AcceptConnection() {
    std::string peer;
    int fd = AcceptHandle(peer);
    if (fd < 0) return;
    bool allow = true;
    try {
        if (OnConnectionRequested) OnConnectionRequested(*this, peer, allow);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (!allow) {
        ::close(fd);
        return;
    }
    std::unique_ptr<TmsServerThread> thread = CreateThread(fd, peer);
    if (OnServerThreadStart) OnServerThreadStart(*this, *thread);
    if (thread->Socket().NoSocketBuffers()) thread->Socket().DisableSocketBuffers();
    TmsServerThread* listed = thread.get();
    FThreads[listed] = std::move(thread);
    FConnections.Add(listed);
    if (!FSuspendedServer) StartListed(*listed);
}

std::unique_ptr<TmsServerThread> TmsCustomListenerSocket::CreateThread(int fd, const std::string& peer) {
    std::unique_ptr<TmsServerThread> thread;
    try {
        if (FServerThreadClass) thread = FServerThreadClass();
        if (!thread) throw EmsError("The listener has no server thread class");
    } catch (...) {
        ::close(fd);
        throw;
    }
    thread->FPeerAddress = peer.substr(0, ShortTextLength);
    thread->FIPHome = IPHome().substr(0, ShortTextLength);
    thread->FListener = this;
    auto socket = std::make_unique<TmsSocket>();
    socket->SetOwnerLoop(&Loop());
    SendSmallWritesAtOnce(fd);
    socket->SetHandle(fd);
    socket->SetTimeOut(ServerSocketTimeOut());
    socket->SetPollDelay(PollDelay());
    if (BlockingServerSockets()) socket->SetBlocking(true);
    socket->AsyncSelect();
    thread->FSocket = std::move(socket);
    return thread;
}

void TmsCustomListenerSocket::StartListed(TmsServerThread& thread) {
    try {
        thread.Start();
    } catch (...) {
        ThreadTerminated(thread);
        throw;
    }
}

void TmsCustomListenerSocket::ThreadTerminated(TmsServerThread& thread) {
    std::exception_ptr error;
    try {
        if (OnServerThreadTerminate) OnServerThreadTerminate(*this, thread);
    } catch (...) {
        error = std::current_exception();
    }
    std::unique_ptr<TmsSocket> socket;
    {
        std::lock_guard guard(thread.FSocketLock);
        socket = std::move(thread.FSocket);
    }
    socket.reset();
    FConnections.Remove(&thread);
    auto owned = FThreads.find(&thread);
    if (owned != FThreads.end()) {
        // The thread is still returning from its body: join and free it in a
        // later round of the loop, when nothing refers to it any more.
        auto holder = std::make_shared<std::unique_ptr<TmsServerThread>>(std::move(owned->second));
        FThreads.erase(owned);
        Loop().Post([holder] { holder->reset(); });
    }
    if (error) std::rethrow_exception(error);
}

void TmsCustomListenerSocket::DropAllConnections() {
    if (!Loop().InLoopThread()) {
        Loop().Send([this] { DropAllConnections(); });
        return;
    }
    for (;;) {
        int count = ThreadCount();
        if (count == 0) return;
        try {
            TmsServerThread* first = FConnections.Items(0);
            first->Disconnect();
            if (!first->Started()) StartListed(*first);
        } catch (...) {
            // Wait for the thread all the same: it may still end.
        }
        Loop().ProcessUntil([&] { return ThreadCount() < count; });
    }
}

bool TmsCustomListenerSocket::DisconnectThread(TmsServerThread* thread) {
    std::lock_guard guard(FConnections.Lock());
    if (FConnections.IndexOf(thread) < 0) return false;
    thread->Disconnect();
    return true;
}

}  // namespace pellorin
