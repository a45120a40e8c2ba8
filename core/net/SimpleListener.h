#pragma once
// A listener that accepts into one socket it owns (passive data connections).
//
// Accept, on the loop thread: the connection replaces any descriptor Socket
// had, with Socket's state reset (flags of an earlier connection do not carry
// over); Socket.AsyncSelect; PeerAddress is set while OnSLSConnectionRequested
// runs and empty again afterwards; then waiters of WaitForConnection wake.
// Socket keeps its own TimeOut (ServerSocketTimeOut is not applied).
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/net/Listener.h"
#include "core/net/Socket.h"

namespace pellorin {

class TmsSimpleListenerSocket : public TmsListenerSocketBase {
public:
    explicit TmsSimpleListenerSocket(THostLoop& loop);
    ~TmsSimpleListenerSocket() override;

    // The socket connections are accepted into (owned; owner loop = Loop()).
    TmsSocket& Socket();

    // The peer's dotted address, only while OnSLSConnectionRequested runs.
    std::string PeerAddress() const;

    std::function<void(TmsSimpleListenerSocket& sender)> OnSLSConnectionRequested;

    // Listening anew forgets an earlier accept and an earlier Cancel.
    void Listen() override;
    void StopListening() override;

    // True once a connection was accepted since the last Listen.
    bool Accepted() const;
    // Waits (without spinning) until a connection was accepted since the last
    // Listen: true; or seconds passed (0 or less: 1 second): false. Raises
    // EmsCanceledError when Cancel on the listener or Socket.Cancel comes
    // first. Returns false at once when the listener is not listening and
    // nothing was accepted.
    bool WaitForConnection(int seconds);
    // Any thread: wakes WaitForConnection with EmsCanceledError.
    void Cancel();

protected:
    void AcceptConnection() override;

private:
    class TAcceptedSocket;
    void WakeWaiters(bool canceled);

    std::unique_ptr<TAcceptedSocket> FSocket;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::string FPeerAddress;
    bool FAccepted = false;
    bool FWaitCanceled = false;
};

}  // namespace pellorin
