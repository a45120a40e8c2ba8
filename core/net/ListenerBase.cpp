#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/ErrorMap.h"
#include "core/net/Errors.h"
#include "core/net/Listener.h"
#include "core/net/Winsock.h"

namespace pellorin {

namespace {

// Pause after accept failed for lack of descriptors or memory: the waiting
// connection would otherwise wake the loop again at once, forever.
constexpr int AcceptPauseMs = 200;

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A socket bound to address:port and listening; closed again on failure.
int OpenListeningSocket(uint32_t address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) RaiseErrno(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = address;
    int on = 1;
    // SO_REUSEADDR lets a restarted server bind while old connections linger
    // in TIME_WAIT; a live listener on the port still makes bind fail.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        int error = errno;
        ::close(fd);
        RaiseErrno(error);
    }
    return fd;
}

}  // namespace

TmsListenerSocketBase::TmsListenerSocketBase(THostLoop& loop) : FLoop(loop) {}

TmsListenerSocketBase::~TmsListenerSocketBase() { StopWatching(); }

void TmsListenerSocketBase::Listen() {
    if (Active()) StopListening();
    uint32_t address = FIPHome.empty() ? htonl(INADDR_ANY) : Winsock().AddressOf(FIPHome);
    SetHandle(OpenListeningSocket(address, FPort & 0xFFFF));
    StartWatching();
    if (OnStart) OnStart(*this);
    FActive = true;
}

void TmsListenerSocketBase::StopListening() {
    StopWatching();
    // Shut down first: a poll() still running on the loop thread holds the
    // socket open after close(), and the port would stay taken until it
    // returns (a passive port range of one port could not be reopened).
    if (!ReleaseHandle(SHUT_RDWR, false)) throw EWinsockError(10038);
    if (OnStop) OnStop(*this);
    FActive = false;
}

void TmsListenerSocketBase::StartWatching() {
    std::lock_guard guard(FWatchLock);
    if (FWatch || Handle() < 0) return;
    FWatch = FLoop.Watch(Handle(), POLLIN, [this](short revents) {
        if (revents & POLLIN) AcceptConnection();
    });
}

void TmsListenerSocketBase::StopWatching() {
    THostLoop::TWatchId watch;
    THostLoop::TTimerId pause;
    {
        std::lock_guard guard(FWatchLock);
        watch = FWatch;
        pause = FPauseTimer;
        FWatch = 0;
        FPauseTimer = 0;
    }
    // Outside the lock: both may wait for a running handler of ours.
    if (watch) FLoop.Unwatch(watch);
    if (pause) FLoop.RemoveTimer(pause);
}

void TmsListenerSocketBase::PauseAccepting() {
    StopWatching();
    std::lock_guard guard(FWatchLock);
    FPauseTimer = FLoop.AddTimer(AcceptPauseMs, [this] {
        THostLoop::TTimerId timer;
        {
            std::lock_guard inner(FWatchLock);
            timer = FPauseTimer;
            FPauseTimer = 0;
        }
        FLoop.RemoveTimer(timer);
        StartWatching();
    });
}

int TmsListenerSocketBase::AcceptHandle(std::string& peer) {
    TUse use(*this);
    if (use.Fd() < 0) return -1;
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    int fd = ::accept4(use.Fd(), reinterpret_cast<sockaddr*>(&remote), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) return -1;
        if (OutOfResources(error)) PauseAccepting();
        RaiseErrno(error);
    }
    SetLastResult(fd);
    peer = TmsWinsock::DottedOf(remote.sin_addr.s_addr);
    return fd;
}

}  // namespace pellorin
