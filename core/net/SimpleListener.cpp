#include "core/net/SimpleListener.h"

#include "core/net/Errors.h"

namespace pellorin {

// The owned socket: its Cancel also ends a WaitForConnection.
class TmsSimpleListenerSocket::TAcceptedSocket : public TmsSocket {
public:
    explicit TAcceptedSocket(TmsSimpleListenerSocket& owner) : FOwner(owner) {}
    void Cancel() override {
        TmsSocket::Cancel();
        FOwner.WakeWaiters(true);
    }

private:
    TmsSimpleListenerSocket& FOwner;
};

TmsSimpleListenerSocket::TmsSimpleListenerSocket(THostLoop& loop)
    : TmsListenerSocketBase(loop), FSocket(std::make_unique<TAcceptedSocket>(*this)) {
    FSocket->SetOwnerLoop(&loop);
}

TmsSimpleListenerSocket::~TmsSimpleListenerSocket() { StopWatching(); }

TmsSocket& TmsSimpleListenerSocket::Socket() { return *FSocket; }

std::string TmsSimpleListenerSocket::PeerAddress() const {
    std::lock_guard guard(FLock);
    return FPeerAddress;
}

void TmsSimpleListenerSocket::Listen() {
    {
        std::lock_guard guard(FLock);
        FAccepted = false;
        FWaitCanceled = false;
    }
    TmsListenerSocketBase::Listen();
}

void TmsSimpleListenerSocket::StopListening() {
    try {
        TmsListenerSocketBase::StopListening();
    } catch (...) {
        WakeWaiters(false);
        throw;
    }
    WakeWaiters(false);
}

bool TmsSimpleListenerSocket::Accepted() const {
    std::lock_guard guard(FLock);
    return FAccepted;
}

bool TmsSimpleListenerSocket::WaitForConnection(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 1);
    std::unique_lock lock(FLock);
    FChanged.wait_until(lock, deadline, [&] { return FAccepted || FWaitCanceled || !Active(); });
    if (FAccepted) return true;
    if (FWaitCanceled) throw EmsCanceledError();
    return false;
}

void TmsSimpleListenerSocket::Cancel() { WakeWaiters(true); }

void TmsSimpleListenerSocket::WakeWaiters(bool canceled) {
    std::lock_guard guard(FLock);
    if (canceled) FWaitCanceled = true;
    FChanged.notify_all();
}

void TmsSimpleListenerSocket::AcceptConnection() {
    std::string peer;
    int fd = AcceptHandle(peer);
    if (fd < 0) return;
    // A new connection starts clean: no flag of the previous one carries over.
    FSocket->ResetState();
    FSocket->SetHandle(fd);
    FSocket->AsyncSelect();
    {
        std::lock_guard guard(FLock);
        FPeerAddress = peer;
    }
    auto finish = [this] {
        std::lock_guard guard(FLock);
        FPeerAddress.clear();
        FAccepted = true;
        FChanged.notify_all();
    };
    try {
        if (OnSLSConnectionRequested) OnSLSConnectionRequested(*this);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace pellorin
