#pragma once
// TNotificationSender: the service's side of the notification channel.
//
// Each Post operation reads the window handle published in "KSVFTP"; when it
// is 0 nothing else happens (no data block is created, no message sent).
// Otherwise it writes its text as a short text into its data block, sends
// WM_SERVICE_NOTIFY with its code to the handle and waits until the window has
// handled it, or TimeOut() milliseconds have passed. A window that is gone,
// refuses or does not answer in time is a failed send: the result is false and
// nothing is raised, so callers may ignore it.
//
// Texts: a log line as given; a connection start as the comma list of peer
// address, identifier and start time; an end as the identifier; a user and a
// last command as the comma list of identifier and name or verb. The
// identifier is written in decimal. A text longer than 254 characters arrives
// cut to its first 254.
//
// Thread safety: every operation may be called from any thread. Sends of one
// kind are serialised per data block, across threads and processes, from
// writing the block until the answer or the time-out, so a block is never
// rewritten before its reader has taken it. Callers that need an order between
// their own work and the notification (the log file) keep their own lock.
// Raises EOSError (core/base/OSError.h) when a block cannot be created, opened
// or mapped.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/ipc/NotificationBlocks.h"
#include "core/ipc/WindowMessage.h"

namespace pellorin {

class TNotificationSender {
public:
    int TimeOut() const { return FTimeOut.load(); }
    void SetTimeOut(int milliseconds) { FTimeOut.store(milliseconds); }

    bool PostLogLine(std::string_view text);
    bool PostServiceStarted();
    bool PostServiceStopped();
    bool PostConnectionStart(std::string_view peerAddress, int32_t identifier, std::string_view startTime);
    bool PostConnectionEnd(int32_t identifier);
    bool PostSessionUser(int32_t identifier, std::string_view userName);
    bool PostLastCommand(int32_t identifier, std::string_view commandVerb);

private:
    bool Notify(TNotifyCode code);
    bool Notify(TNotifyCode code, std::string_view text);

    std::atomic<int> FTimeOut{DefaultSendTimeOut};
};

}  // namespace pellorin
