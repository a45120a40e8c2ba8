#pragma once
// The notification protocol of systemd (what sd_notify sends): one datagram
// of "NAME=value" lines ("READY=1", "STOPPING=1", "STATUS=running") to the
// Unix socket that $NOTIFY_SOCKET names. A name that starts with "@" is an
// abstract socket name (the "@" stands for the leading zero byte).
#include <string>

namespace pellorin {

inline constexpr const char* NotifySocketVariable = "NOTIFY_SOCKET";

// Sends the message; false when the address is empty or not usable, or the
// send failed. Never raises: a service runs on whether or not anyone listens.
bool SendNotifyMessage(const std::string& socketAddress, const std::string& message);

}  // namespace pellorin
