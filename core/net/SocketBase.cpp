#include "core/net/SocketBase.h"

#include <cerrno>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/ErrorMap.h"
#include "core/net/Errors.h"
#include "core/net/Winsock.h"

namespace pellorin {

namespace {

void MakeNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Dotted address and port of the local or peer end of an IPv4 socket; "" and
// 0 when they cannot be read.
std::pair<std::string, int> EndOf(int fd, bool peer) {
    sockaddr_in address {};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    int rc = fd < 0 ? -1 : peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length);
    if (rc != 0 || address.sin_family != AF_INET) return {"", 0};
    return {TmsWinsock::DottedOf(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace

TmsSocketBase::TmsSocketBase() { Winsock(); }

TmsSocketBase::~TmsSocketBase() {
    std::lock_guard guard(FHandleLock);
    int fd = FHandle.exchange(-1);
    if (fd >= 0) ::close(fd);
    for (int deferred : FDeferredClose) ::close(deferred);
}

// --- descriptor ownership ----------------------------------------------------

TmsSocketBase::TUse::TUse(TmsSocketBase& socket) : FSocket(socket) {
    std::lock_guard guard(FSocket.FHandleLock);
    FFd = FSocket.FHandle.load();
    if (FFd >= 0) ++FSocket.FUsers;
}

TmsSocketBase::TUse::~TUse() {
    if (FFd < 0) return;
    std::lock_guard guard(FSocket.FHandleLock);
    if (--FSocket.FUsers == 0) FSocket.CloseDeferred();
}

void TmsSocketBase::CloseDeferred() {
    for (int fd : FDeferredClose) ::close(fd);
    FDeferredClose.clear();
}

void TmsSocketBase::SetHandle(int fd) {
    StopNotifications();
    if (fd >= 0) MakeNonBlocking(fd);
    {
        std::lock_guard guard(FHandleLock);
        int old = FHandle.exchange(fd);
        if (old >= 0) {
            if (FUsers > 0) {
                ::shutdown(old, SHUT_RDWR);
                FDeferredClose.push_back(old);
            } else {
                ::close(old);
            }
        }
    }
    KeepUrgentDataInline(fd);
    if (fd >= 0) HandleAssigned();
}

bool TmsSocketBase::ReleaseHandle(int shutdownHow, bool raiseErrors) {
    StopNotifications();
    std::lock_guard guard(FHandleLock);
    int fd = FHandle.load();
    if (fd < 0) return false;
    if (shutdownHow >= 0 && ::shutdown(fd, shutdownHow) != 0 && raiseErrors) RaiseErrno(errno);
    FHandle = -1;
    if (FUsers > 0) {
        // An operation in another thread still waits on it: wake it, close later.
        ::shutdown(fd, SHUT_RDWR);
        FDeferredClose.push_back(fd);
        return true;
    }
    if (::close(fd) != 0 && raiseErrors && errno != EINTR) RaiseErrno(errno);
    return true;
}

void TmsSocketBase::WakeOperations() {
    std::lock_guard guard(FHandleLock);
    int fd = FHandle.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// --- modes and addresses ------------------------------------------------------

void TmsSocketBase::SetBlocking(bool value) {
    // Descriptors always stay non-blocking underneath: a blocking socket waits
    // in poll() without a deadline, which keeps it cancelable.
    if (value) {
        StopNotifications();
        FCounting = false;
        FExpired = false;
    } else if (FBlocking) {
        FExpired = false;
    }
    FBlocking = value;
    KeepUrgentDataInline(FHandle.load());
}

// A blocking socket gets no out-of-band notification, so urgent data must stay
// in the byte stream: a client that sends its whole "ABOR\r\n" as urgent data
// (the urgent byte is then the line feed) would otherwise leave a line that
// never ends. Non-blocking sockets take the urgent byte out of band instead.
void TmsSocketBase::KeepUrgentDataInline(int fd) {
    if (fd < 0) return;
    int inline_ = FBlocking ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &inline_, sizeof inline_);
}

std::string TmsSocketBase::LocalAddress() const { return EndOf(FHandle.load(), false).first; }

int TmsSocketBase::LocalPort() const { return EndOf(FHandle.load(), false).second; }

std::string TmsSocketBase::PeerAddress() const { return EndOf(FHandle.load(), true).first; }

int TmsSocketBase::PeerPort() const { return EndOf(FHandle.load(), true).second; }

// --- time-out ---------------------------------------------------------------

void TmsSocketBase::StartTimeOut() {
    if (FBlocking) return;
    FDeadline = (TClock::now() + std::chrono::seconds(TimeOutSeconds())).time_since_epoch().count();
    FCounting = true;
}

void TmsSocketBase::StopTimeOut() { FCounting = false; }

void TmsSocketBase::ResetTimeOut() {
    if (FBlocking) return;
    FExpired = false;
    FDeadline = (TClock::now() + std::chrono::seconds(TimeOutSeconds())).time_since_epoch().count();
    FCounting = true;
}

bool TmsSocketBase::TimedOut() const { return !FBlocking && FExpired; }

// --- waiting ------------------------------------------------------------------

TmsSocketBase::TWait TmsSocketBase::WaitFor(int fd, short events) {
    for (;;) {
        if (FCanceled) return TWait::Canceled;
        int waitMs = -1;
        if (FCounting && !FBlocking) {
            auto left = TClock::time_point(TClock::duration(FDeadline.load())) - TClock::now();
            if (left <= TClock::duration::zero()) {
                FExpired = true;
                return TWait::TimedOut;
            }
            waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, waitMs);
        if (rc < 0 && errno == EINTR) continue;
        if (FCanceled) return TWait::Canceled;
        if (rc != 0) return TWait::Ready;  // ready, or an error the next call reports
    }
}

long TmsSocketBase::Transfer(int fd, short events, const std::function<long()>& io) {
    for (;;) {
        if (FCanceled) throw EmsCanceledError();
        if (fd < 0) throw EWinsockError(10038);
        long result = io();
        if (result >= 0) {
            SetLastResult(result);
            if (FCanceled) throw EmsCanceledError();
            ResetTimeOut();
            return result;
        }
        int error = errno;
        SetLastResult(-1);
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            if (FCanceled) throw EmsCanceledError();
            if (TimedOut()) throw EmsTimedOutError();
            RaiseErrno(error);
        }
        switch (WaitFor(fd, events)) {
        case TWait::Canceled: throw EmsCanceledError();
        case TWait::TimedOut: throw EmsTimedOutError();
        case TWait::Ready: break;
        }
    }
}

}  // namespace pellorin
