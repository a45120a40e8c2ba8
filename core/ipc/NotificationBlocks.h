#pragma once
// The names, sizes and codes that the service and the windows agree on for
// the notification channel.
//
// A window publishes its handle (a 32-bit number in machine byte order, 0 for
// none) in the block "KSVFTP". The service writes one text into one of the
// five data blocks and then sends WM_SERVICE_NOTIFY to that handle with the
// block's code as first parameter; codes 1 and 2 carry no block. A second
// start of the desktop program sends WM_SHOW_RUNNING_COPY to the published
// handle instead.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pellorin {

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_SERVICE_NOTIFY = WM_USER + 10;     // 1034
inline constexpr uint32_t WM_SHOW_RUNNING_COPY = WM_USER + 18;  // 1042

enum class TNotifyCode : uint32_t {
    LogLine = 0,
    ServiceStarted = 1,
    ServiceStopped = 2,
    ConnectionStart = 3,
    ConnectionEnd = 4,
    SessionUser = 5,
    LastCommand = 6,
};

inline constexpr const char* WindowHandleBlockName = "KSVFTP";
inline constexpr size_t WindowHandleBlockSize = 4;
inline constexpr size_t NotifyBlockSize = 255;

struct TNotifyBlock {
    const char* Name;
    TNotifyCode Code;
};

// The data blocks in the order a window creates them.
inline constexpr std::array<TNotifyBlock, 5> NotifyBlocks{{
    {"KSVFTPLOG", TNotifyCode::LogLine},
    {"KSVFTPCONNSTART", TNotifyCode::ConnectionStart},
    {"KSVFTPCONNEND", TNotifyCode::ConnectionEnd},
    {"KSVFTPUSER", TNotifyCode::SessionUser},
    {"KSVFTPLASTCOMMAND", TNotifyCode::LastCommand},
}};

// The data block of a code; nullptr for the codes without one.
constexpr const char* NotifyBlockName(TNotifyCode code) {
    for (const TNotifyBlock& block : NotifyBlocks)
        if (block.Code == code) return block.Name;
    return nullptr;
}

}  // namespace pellorin
