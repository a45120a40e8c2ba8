#pragma once
// TNotificationReceiver: a window's side of the notification channel.
//
// The receiver owns the window's message endpoint (WindowMessage.h). Publish
// writes its handle into the block "KSVFTP" (overwriting the handle of any
// window published earlier) and starts taking messages on the host loop; from
// then on each message is handled on the loop's thread and answered when its
// handler has returned:
//   WM_SERVICE_NOTIFY, code 0..6   the On... handler of the code, with the
//                                  text read from the code's block;
//   WM_SHOW_RUNNING_COPY           OnShowWindow.
// An empty handler, an unknown message or code: nothing is done, the message
// is still answered. Texts: code 0 gives the log line; code 3 splits its comma
// list into host, identifier and start time (missing items are empty); code 4
// gives the identifier; codes 5 and 6 split theirs into identifier and user
// name or command verb and are dropped when fewer than two items arrive.
//
// A message whose sender has stopped waiting before the receiver has copied
// its block is dropped: the block may hold a later sender's text by then.
//
// Publish(true) also holds the five data blocks for the receiver's lifetime
// (the service manager window); the desktop program holds only "KSVFTP".
// Destruction stops the endpoint, clears the published handle when it is
// still this receiver's, and frees the data blocks in reverse order and
// "KSVFTP" last.
//
// Threads: create, publish, set handlers and destroy on the loop's thread (or
// while the loop does not run); handlers run on the loop's thread and must not
// throw. Raises EOSError (core/base/OSError.h) when the endpoint or a block
// cannot be created.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ipc/SharedMemory.h"
#include "core/ipc/WindowMessage.h"
#include "core/net/HostLoop.h"

namespace pellorin {

class TNotificationReceiver {
public:
    explicit TNotificationReceiver(THostLoop& loop);
    ~TNotificationReceiver();
    TNotificationReceiver(const TNotificationReceiver&) = delete;
    TNotificationReceiver& operator=(const TNotificationReceiver&) = delete;

    void Publish(bool holdDataBlocks);
    uint32_t Handle() const { return FEndpoint.Handle(); }

    std::function<void(const std::string& line)> OnLogLine;  // 0
    std::function<void()> OnServiceStarted;                  // 1
    std::function<void()> OnServiceStopped;                  // 2
    std::function<void(const std::string& host, const std::string& id, const std::string& connectedSince)>
        OnConnectionStart;                                                             // 3
    std::function<void(const std::string& id)> OnConnectionEnd;                        // 4
    std::function<void(const std::string& id, const std::string& user)> OnSessionUser;  // 5
    std::function<void(const std::string& id, const std::string& command)> OnLastCommand;  // 6
    std::function<void()> OnShowWindow;  // WM_SHOW_RUNNING_COPY

private:
    struct TPending {
        std::unique_ptr<TWindowPeer> Peer;
        THostLoop::TWatchId Watch;
    };

    void AcceptPeers();
    void ReadPeer(int fd);
    void Deliver(TWindowPeer& peer);
    void DeliverNotification(TWindowPeer& peer, uint32_t code);
    bool HasHandler(uint32_t code) const;
    std::string ReadBlock(const char* name);

    THostLoop& FLoop;
    TWindowEndpoint FEndpoint;
    std::unique_ptr<TSharedMemory> FWindowBlock;
    std::vector<std::unique_ptr<TSharedMemory>> FDataBlocks;
    THostLoop::TWatchId FListenWatch = 0;
    bool FWatching = false;
    std::map<int, TPending> FPending;
};

}  // namespace pellorin
