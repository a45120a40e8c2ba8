#include "core/net/Socket.h"

#include <poll.h>
#include <sys/socket.h>

#include "core/net/ErrorMap.h"
#include "core/net/Errors.h"

namespace pellorin {

TmsSocket::~TmsSocket() { StopNotifications(); }

void TmsSocket::Close() {
    if (Handle() < 0) return;
    if (ReleaseHandle(SHUT_WR, true) && OnDisconnected) OnDisconnected(*this);
}

void TmsSocket::Cancel() {
    SetCanceled(true);
    StopTimeOut();
    WakeOperations();
    // Unlike Close, a failing shut-down is no reason to keep the descriptor:
    // the connection is being abandoned.
    if (ReleaseHandle(SHUT_WR, false) && OnDisconnected) OnDisconnected(*this);
}

void TmsSocket::AsyncSelect() {
    THostLoop* loop = OwnerLoop();
    int fd = Handle();
    if (Blocking() || !loop || fd < 0) return;
    std::lock_guard guard(FWatchLock);
    if (FOobWatch) return;
    FOobWatch = loop->Watch(fd, POLLPRI, [this](short revents) { OutOfBandReady(revents); });
}

void TmsSocket::StopNotifications() {
    THostLoop::TWatchId id;
    {
        std::lock_guard guard(FWatchLock);
        id = FOobWatch;
        FOobWatch = 0;
    }
    // Outside the lock: Unwatch may wait for a running OutOfBandReady.
    if (id) OwnerLoop()->Unwatch(id);
}

void TmsSocket::OutOfBandReady(short revents) {
    if (!(revents & POLLPRI)) return;
    long result;
    {
        TUse use(*this);
        if (use.Fd() < 0) return;
        char urgent;
        result = ::recv(use.Fd(), &urgent, 1, MSG_OOB | MSG_DONTWAIT);
    }
    if (result > 0 && OnOutOfBand) OnOutOfBand(*this);
}

void TmsSocket::DisableSocketBuffers() {
    TUse use(*this);
    if (use.Fd() < 0) throw EWinsockError(10038);
    int zero = 0;
    if (::setsockopt(use.Fd(), SOL_SOCKET, SO_SNDBUF, &zero, sizeof zero) != 0) RaiseErrno(errno);
    if (::setsockopt(use.Fd(), SOL_SOCKET, SO_RCVBUF, &zero, sizeof zero) != 0) RaiseErrno(errno);
}

void TmsSocket::ResetState() {
    FConnected = false;
    FDisconnected = false;
    SetCanceled(false);
    SetLastAsyncError(0);
    ResetTimeOut();
}

long TmsSocket::ReceiveBuffer(void* buffer, size_t capacity) {
    TUse use(*this);
    if (use.Fd() < 0) {
        errno = ENOTSOCK;
        SetLastResult(-1);
        return -1;
    }
    if (Blocking() && WaitFor(use.Fd(), POLLIN) != TWait::Ready) {
        errno = EINTR;
        SetLastResult(-1);
        return -1;
    }
    long result;
    do {
        result = ::recv(use.Fd(), buffer, capacity, 0);
    } while (result < 0 && errno == EINTR);
    SetLastResult(result);
    return result;
}

void TmsSocket::Progress(int64_t position, int64_t total) {
    if (!OnTransferProgress) return;
    OnTransferProgress(*this, total > 0 ? ProgressPercent(position, total) : -1, position, -1);
}

int ProgressPercent(int64_t position, int64_t total) {
    if (total <= 0) return -1;
    __int128 scaled = static_cast<__int128>(position) * 100;
    auto quotient = static_cast<int64_t>(scaled / total);
    auto twiceRest = static_cast<__int128>(scaled % total) * 2;
    if (twiceRest > total || (twiceRest == total && quotient % 2 != 0)) ++quotient;
    return static_cast<int>(quotient);
}

}  // namespace pellorin
