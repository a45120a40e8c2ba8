#include "core/ipc/NotificationSender.h"

#include <string>

#include "core/ipc/BlockWriteLock.h"
#include "core/ipc/CommaList.h"
#include "core/ipc/SharedMemory.h"
#include "core/ipc/ShortText.h"
#include "core/ipc/WindowHandle.h"

namespace pellorin {

bool TNotificationSender::PostLogLine(std::string_view text) { return Notify(TNotifyCode::LogLine, text); }

bool TNotificationSender::PostServiceStarted() { return Notify(TNotifyCode::ServiceStarted); }

bool TNotificationSender::PostServiceStopped() { return Notify(TNotifyCode::ServiceStopped); }

bool TNotificationSender::PostConnectionStart(std::string_view peerAddress, int32_t identifier,
                                              std::string_view startTime) {
    return Notify(TNotifyCode::ConnectionStart,
                  CommaList({std::string(peerAddress), std::to_string(identifier), std::string(startTime)}));
}

bool TNotificationSender::PostConnectionEnd(int32_t identifier) {
    return Notify(TNotifyCode::ConnectionEnd, std::to_string(identifier));
}

bool TNotificationSender::PostSessionUser(int32_t identifier, std::string_view userName) {
    return Notify(TNotifyCode::SessionUser, CommaList({std::to_string(identifier), std::string(userName)}));
}

bool TNotificationSender::PostLastCommand(int32_t identifier, std::string_view commandVerb) {
    return Notify(TNotifyCode::LastCommand, CommaList({std::to_string(identifier), std::string(commandVerb)}));
}

bool TNotificationSender::Notify(TNotifyCode code) {
    const uint32_t window = ReadWindowHandle(WindowHandleBlockName);
    return window != 0 && SendWindowMessage(window, WM_SERVICE_NOTIFY, static_cast<uint32_t>(code), TimeOut());
}

// The block stays open until the answer: the lock lives on it, and a window
// that holds no data blocks of its own can still read it.
bool TNotificationSender::Notify(TNotifyCode code, std::string_view text) {
    const uint32_t window = ReadWindowHandle(WindowHandleBlockName);
    if (window == 0) return false;
    TSharedMemory block(NotifyBlockName(code), NotifyBlockSize);
    TBlockWriteLock writing(block);
    WriteShortText(block.Memory(), block.Size(), text);
    return SendWindowMessage(window, WM_SERVICE_NOTIFY, static_cast<uint32_t>(code), TimeOut());
}

}  // namespace pellorin
