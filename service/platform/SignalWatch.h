#pragma once
// TSignalWatch: termination signals delivered to the host loop as ordinary
// events, never to a signal handler.
//
// The constructor blocks the signals in the calling thread and reads them
// from a signalfd that the loop watches, so onSignal runs on the loop thread
// where it may do anything. Create it on the main thread before any other
// thread starts: threads inherit the blocked set, so no thread ever takes the
// signal itself. Programs started later (console commands) get an empty mask
// from their spawner. Destruction stops the watch; the signals stay blocked,
// so one that comes while the program winds down cannot cut the end short.
//
// Raises EOSError when the signalfd cannot be created.
#include <functional>
#include <vector>

#include "core/net/HostLoop.h"

namespace pellorin {

class TSignalWatch {
public:
    TSignalWatch(THostLoop& loop, std::vector<int> signals, std::function<void(int signal)> onSignal);
    ~TSignalWatch();
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
    void ReadSignals();

    THostLoop& FLoop;
    std::vector<int> FSignals;
    std::function<void(int)> FOnSignal;
    int FFd = -1;
    THostLoop::TWatchId FWatch = 0;
};

// A reader that went away (a closed standard output) is a failed write, not
// the end of the program.
void IgnoreBrokenPipes();

}  // namespace pellorin
