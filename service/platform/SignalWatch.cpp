#include "service/platform/SignalWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/OSError.h"

namespace pellorin {

namespace {

sigset_t SetOf(const std::vector<int>& signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) sigaddset(&set, signal);
    return set;
}

}  // namespace

TSignalWatch::TSignalWatch(THostLoop& loop, std::vector<int> signals, std::function<void(int)> onSignal)
    : FLoop(loop), FSignals(std::move(signals)), FOnSignal(std::move(onSignal)) {
    sigset_t set = SetOf(FSignals);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    FFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (FFd < 0) {
        int error = errno;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        throw EOSError(error);
    }
    FWatch = FLoop.Watch(FFd, POLLIN, [this](short) { ReadSignals(); });
}

TSignalWatch::~TSignalWatch() {
    FLoop.Unwatch(FWatch);
    ::close(FFd);
}

void TSignalWatch::ReadSignals() {
    signalfd_siginfo info;
    while (::read(FFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (FOnSignal) FOnSignal(static_cast<int>(info.ssi_signo));
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace pellorin
