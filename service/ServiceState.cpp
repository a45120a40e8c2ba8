#include "service/ServiceState.h"

namespace pellorin {

namespace {

struct TStateText {
    TServiceState State;
    std::string_view Text;
};

constexpr TStateText StateTexts[] = {
    {TServiceState::Stopped, "stopped"},
    {TServiceState::StartPending, "start pending"},
    {TServiceState::StopPending, "stop pending"},
    {TServiceState::Running, "running"},
};

}  // namespace

std::string_view ServiceStateText(TServiceState state) {
    for (const TStateText& entry : StateTexts)
        if (entry.State == state) return entry.Text;
    return "stopped";
}

std::optional<TServiceState> ServiceStateOfText(std::string_view text) {
    for (const TStateText& entry : StateTexts)
        if (entry.Text == text) return entry.State;
    return std::nullopt;
}

}  // namespace pellorin
