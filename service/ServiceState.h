#pragma once
// The states a service reports to its service manager, numbered as the
// service control manager numbers them, and the words that name them in the
// supervisor's status files and in messages ("start pending").
#include <optional>
#include <string>
#include <string_view>

namespace pellorin {

enum class TServiceState { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

// "stopped", "start pending", "stop pending", "running".
std::string_view ServiceStateText(TServiceState state);
// The state a word names (exactly as above); nothing for other words.
std::optional<TServiceState> ServiceStateOfText(std::string_view text);

}  // namespace pellorin
