#include "core/ipc/NotificationReceiver.h"

#include <poll.h>

#include <array>
#include <cstring>
#include <exception>

#include "core/ipc/CommaList.h"
#include "core/ipc/NotificationBlocks.h"
#include "core/ipc/ShortText.h"
#include "core/ipc/WindowHandle.h"

namespace pellorin {

namespace {

// Missing items of a comma list read as empty ones.
std::vector<std::string> SplitAtLeast(const std::string& text, size_t count) {
    std::vector<std::string> items = SplitCommaList(text);
    if (items.size() < count) items.resize(count);
    return items;
}

}  // namespace

TNotificationReceiver::TNotificationReceiver(THostLoop& loop) : FLoop(loop) {}

TNotificationReceiver::~TNotificationReceiver() {
    if (FWatching) FLoop.Unwatch(FListenWatch);
    for (auto& [fd, pending] : FPending) FLoop.Unwatch(pending.Watch);
    FPending.clear();
    if (FWindowBlock) ClearWindowHandle(*FWindowBlock, Handle());
    while (!FDataBlocks.empty()) FDataBlocks.pop_back();
    FWindowBlock.reset();
}

void TNotificationReceiver::Publish(bool holdDataBlocks) {
    if (!FWatching) {
        FListenWatch = FLoop.Watch(FEndpoint.ListenHandle(), POLLIN, [this](short) { AcceptPeers(); });
        FWatching = true;
    }
    if (!FWindowBlock) FWindowBlock = std::make_unique<TSharedMemory>(WindowHandleBlockName, WindowHandleBlockSize);
    StoreWindowHandle(*FWindowBlock, Handle());
    if (!holdDataBlocks || !FDataBlocks.empty()) return;
    for (const TNotifyBlock& block : NotifyBlocks)
        FDataBlocks.push_back(std::make_unique<TSharedMemory>(block.Name, NotifyBlockSize));
}

void TNotificationReceiver::AcceptPeers() {
    for (int fd = FEndpoint.AcceptPeer(); fd >= 0; fd = FEndpoint.AcceptPeer()) {
        auto peer = std::make_unique<TWindowPeer>(fd);
        const auto watch = FLoop.Watch(fd, POLLIN, [this, fd](short) { ReadPeer(fd); });
        FPending.emplace(fd, TPending{std::move(peer), watch});
    }
}

void TNotificationReceiver::ReadPeer(int fd) {
    const auto found = FPending.find(fd);
    if (found == FPending.end()) return;
    const TWindowPeer::TState state = found->second.Peer->ReadMore();
    if (state == TWindowPeer::TState::Partial) return;
    FLoop.Unwatch(found->second.Watch);
    // Out of the table before any handler runs: a handler may run a nested loop.
    const std::unique_ptr<TWindowPeer> peer = std::move(found->second.Peer);
    FPending.erase(found);
    if (state != TWindowPeer::TState::Complete) return;
    try {
        Deliver(*peer);
    } catch (const std::exception&) {
        // Unanswered: the sender sees a failed send.
    }
}

void TNotificationReceiver::Deliver(TWindowPeer& peer) {
    if (peer.Message() == WM_SHOW_RUNNING_COPY) {
        if (OnShowWindow) OnShowWindow();
    } else if (peer.Message() == WM_SERVICE_NOTIFY && HasHandler(peer.Param())) {
        DeliverNotification(peer, peer.Param());
    }
    peer.Answer();
}

void TNotificationReceiver::DeliverNotification(TWindowPeer& peer, uint32_t code) {
    const auto kind = static_cast<TNotifyCode>(code);
    std::string text;
    if (const char* name = NotifyBlockName(kind)) {
        text = ReadBlock(name);
        // Checked after copying: a sender that still waits has not let the
        // next one rewrite the block, so the copy is its text.
        if (!peer.SenderWaiting()) return;
    }
    switch (kind) {
        case TNotifyCode::LogLine: OnLogLine(text); break;
        case TNotifyCode::ServiceStarted: OnServiceStarted(); break;
        case TNotifyCode::ServiceStopped: OnServiceStopped(); break;
        case TNotifyCode::ConnectionStart: {
            const auto items = SplitAtLeast(text, 3);
            OnConnectionStart(items[0], items[1], items[2]);
            break;
        }
        case TNotifyCode::ConnectionEnd: OnConnectionEnd(text); break;
        case TNotifyCode::SessionUser:
        case TNotifyCode::LastCommand: {
            const auto items = SplitCommaList(text);
            if (items.size() < 2) break;
            (kind == TNotifyCode::SessionUser ? OnSessionUser : OnLastCommand)(items[0], items[1]);
            break;
        }
    }
}

bool TNotificationReceiver::HasHandler(uint32_t code) const {
    switch (static_cast<TNotifyCode>(code)) {
        case TNotifyCode::LogLine: return static_cast<bool>(OnLogLine);
        case TNotifyCode::ServiceStarted: return static_cast<bool>(OnServiceStarted);
        case TNotifyCode::ServiceStopped: return static_cast<bool>(OnServiceStopped);
        case TNotifyCode::ConnectionStart: return static_cast<bool>(OnConnectionStart);
        case TNotifyCode::ConnectionEnd: return static_cast<bool>(OnConnectionEnd);
        case TNotifyCode::SessionUser: return static_cast<bool>(OnSessionUser);
        case TNotifyCode::LastCommand: return static_cast<bool>(OnLastCommand);
    }
    return false;
}

// A private copy: the block may change once the sender stops waiting.
std::string TNotificationReceiver::ReadBlock(const char* name) {
    const TSharedMemory* block = nullptr;
    for (const auto& held : FDataBlocks)
        if (held->Name() == name) block = held.get();
    std::unique_ptr<TSharedMemory> opened;
    if (block == nullptr) block = (opened = std::make_unique<TSharedMemory>(name, NotifyBlockSize)).get();
    std::array<uint8_t, NotifyBlockSize> copy{};
    std::memcpy(copy.data(), block->Memory(), copy.size());
    return ReadShortText(copy.data(), copy.size());
}

}  // namespace pellorin
