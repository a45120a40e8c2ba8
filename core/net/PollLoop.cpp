#include "core/net/PollLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/base/Exception.h"

namespace pellorin {

namespace {

using TClock = std::chrono::steady_clock;

// What a Send from another thread waits on. The ticket travels with the posted
// call; when the call is dropped unrun (the loop is destroyed), the last copy of
// the ticket releases the waiter with an error instead of leaving it hanging.
struct TSendState {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;

    void Finish(std::exception_ptr e) {
        std::lock_guard guard(lock);
        error = std::move(e);
        done = true;
        finished.notify_all();
    }
};

struct TSendTicket {
    std::shared_ptr<TSendState> state;
    bool ran = false;
    ~TSendTicket() {
        if (!ran) state->Finish(std::make_exception_ptr(Exception("The host loop ended before running the call")));
    }
};

}  // namespace

struct TPollLoop::TWatchEntry {
    int fd;
    short events;
    std::function<void(short)> fn;
    bool silent = false;
};

struct TPollLoop::TTimerEntry {
    TClock::duration interval;
    TClock::time_point due;
    std::function<void()> fn;
};

TPollLoop::TPollLoop() : FWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), FLoopThread(std::this_thread::get_id()) {
    if (FWakeFd < 0) throw Exception("Cannot create the host loop's wake-up descriptor");
}

TPollLoop::~TPollLoop() {
    // Dropping unrun calls releases Send waiters (see TSendTicket).
    std::deque<std::function<void()>> posted;
    {
        std::lock_guard guard(FLock);
        posted.swap(FPosted);
    }
    posted.clear();
    ::close(FWakeFd);
}

void TPollLoop::Run() {
    FLoopThread = std::this_thread::get_id();
    ProcessUntil([this] { return FQuit.load(); });
    FQuit = false;
}

void TPollLoop::Quit() {
    FQuit = true;
    Wake();
}

bool TPollLoop::InLoopThread() const { return FLoopThread.load() == std::this_thread::get_id(); }

void TPollLoop::Wake() {
    uint64_t one = 1;
    // A full counter (EAGAIN) still wakes the loop; nothing else can fail here.
    [[maybe_unused]] ssize_t n = ::write(FWakeFd, &one, sizeof one);
}

void TPollLoop::DrainWake() {
    uint64_t count;
    while (::read(FWakeFd, &count, sizeof count) > 0) {
    }
}

void TPollLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard guard(FLock);
        FPosted.push_back(std::move(fn));
    }
    Wake();
}

void TPollLoop::Send(const std::function<void()>& fn) {
    if (InLoopThread()) {
        fn();
        return;
    }
    auto state = std::make_shared<TSendState>();
    auto ticket = std::make_shared<TSendTicket>();
    ticket->state = state;
    Post([ticket, &fn] {
        ticket->ran = true;
        std::exception_ptr error;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        ticket->state->Finish(std::move(error));
    });
    ticket.reset();
    std::exception_ptr error;
    {
        std::unique_lock lock(state->lock);
        state->finished.wait(lock, [&] { return state->done; });
        // The exception is taken out so that only this thread ever holds it.
        error = std::move(state->error);
    }
    if (error) std::rethrow_exception(error);
}

THostLoop::TWatchId TPollLoop::Watch(int fd, short events, std::function<void(short revents)> fn) {
    TWatchId id;
    {
        std::lock_guard guard(FLock);
        id = FNextId++;
        FWatches[id] = std::make_shared<TWatchEntry>(TWatchEntry{fd, events, std::move(fn)});
    }
    Wake();
    return id;
}

void TPollLoop::Unwatch(TWatchId id) {
    std::shared_ptr<TWatchEntry> removed;
    {
        std::unique_lock lock(FLock);
        auto it = FWatches.find(id);
        if (it == FWatches.end()) return;
        removed = std::move(it->second);
        FWatches.erase(it);
        if (!InLoopThread()) WaitWhileRunning(lock, id);
    }
    Wake();  // rebuild the descriptor set without it
}

THostLoop::TTimerId TPollLoop::AddTimer(int intervalMs, std::function<void()> fn) {
    TTimerId id;
    {
        std::lock_guard guard(FLock);
        id = FNextId++;
        auto interval = std::chrono::milliseconds(std::max(intervalMs, 1));
        FTimers[id] = std::make_shared<TTimerEntry>(TTimerEntry{interval, TClock::now() + interval, std::move(fn)});
    }
    Wake();
    return id;
}

void TPollLoop::RemoveTimer(TTimerId id) {
    std::shared_ptr<TTimerEntry> removed;
    std::unique_lock lock(FLock);
    auto it = FTimers.find(id);
    if (it == FTimers.end()) return;
    removed = std::move(it->second);
    FTimers.erase(it);
    if (!InLoopThread()) WaitWhileRunning(lock, id);
}

void TPollLoop::WaitWhileRunning(std::unique_lock<std::mutex>& lock, uint64_t id) {
    FHandlerDone.wait(lock, [&] { return std::find(FRunning.begin(), FRunning.end(), id) == FRunning.end(); });
}

void TPollLoop::ProcessUntil(const std::function<bool()>& done) {
    if (!InLoopThread()) throw Exception("ProcessUntil must run on the host loop's thread");
    while (!done()) RunOnce();
}

int TPollLoop::NextTimerWaitMs() {
    if (FTimers.empty()) return -1;
    auto due = TClock::time_point::max();
    for (const auto& [id, timer] : FTimers) due = std::min(due, timer->due);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now()).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60000));
}

void TPollLoop::RunOnce() {
    std::vector<pollfd> fds{{FWakeFd, POLLIN, 0}};
    std::vector<uint64_t> ids{0};
    int waitMs;
    {
        std::lock_guard guard(FLock);
        for (const auto& [id, watch] : FWatches) {
            if (watch->silent) continue;
            fds.push_back({watch->fd, watch->events, 0});
            ids.push_back(id);
        }
        waitMs = FPosted.empty() ? NextTimerWaitMs() : 0;
    }
    if (::poll(fds.data(), fds.size(), waitMs) < 0) {
        for (auto& fd : fds) fd.revents = 0;  // EINTR: just go round again
    }
    if (fds[0].revents) DrainWake();
    RunPosted();
    DispatchWatches(fds, ids);
    RunDueTimers();
}

void TPollLoop::RunPosted() {
    // Taken one at a time: a function that runs a nested loop (ProcessUntil,
    // for example while dropping connections) must let the calls queued
    // behind it run, or a session waiting in Send would never end. Only what
    // was queued before this round runs now, so posts cannot starve the
    // watches.
    size_t count;
    {
        std::lock_guard guard(FLock);
        count = FPosted.size();
    }
    for (; count > 0; --count) {
        std::function<void()> fn;
        {
            std::lock_guard guard(FLock);
            if (FPosted.empty()) return;
            fn = std::move(FPosted.front());
            FPosted.pop_front();
        }
        Guarded(fn);
    }
}

void TPollLoop::DispatchWatches(const std::vector<pollfd>& fds, const std::vector<uint64_t>& ids) {
    for (size_t i = 1; i < fds.size(); ++i) {
        short revents = fds[i].revents;
        if (!revents) continue;
        std::shared_ptr<TWatchEntry> watch;
        {
            std::lock_guard guard(FLock);
            auto it = FWatches.find(ids[i]);
            if (it == FWatches.end()) continue;  // removed since the poll
            watch = it->second;
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) watch->silent = true;
        }
        RunHandler(ids[i], [&] { watch->fn(revents); });
    }
}

void TPollLoop::RunDueTimers() {
    std::vector<uint64_t> due;
    {
        std::lock_guard guard(FLock);
        auto now = TClock::now();
        for (const auto& [id, timer] : FTimers)
            if (timer->due <= now) due.push_back(id);
    }
    for (uint64_t id : due) {
        std::shared_ptr<TTimerEntry> timer;
        {
            std::lock_guard guard(FLock);
            auto it = FTimers.find(id);
            if (it == FTimers.end()) continue;
            timer = it->second;
            timer->due = TClock::now() + timer->interval;
        }
        RunHandler(id, [&] { timer->fn(); });
    }
}

void TPollLoop::RunHandler(uint64_t id, const std::function<void()>& fn) {
    {
        std::lock_guard guard(FLock);
        FRunning.push_back(id);
    }
    Guarded(fn);
    std::lock_guard guard(FLock);
    FRunning.erase(std::find(FRunning.rbegin(), FRunning.rend(), id).base() - 1);
    FHandlerDone.notify_all();
}

void TPollLoop::Guarded(const std::function<void()>& fn) {
    std::string message;
    try {
        fn();
        return;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception in a host loop handler";
    }
    if (!OnHandlerError) return;
    try {
        OnHandlerError(message);
    } catch (...) {
    }
}

}  // namespace pellorin
