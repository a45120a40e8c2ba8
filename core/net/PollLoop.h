#pragma once
// The core's host loop over poll(): the service host and the tests run one.
//
// The loop thread is the thread that created the loop, until Run() is called:
// then it is the thread running Run(). Post, Send, Watch, Unwatch, AddTimer,
// RemoveTimer and Quit may be called from any thread; other threads wake the
// loop through an eventfd, so an idle loop sleeps in poll() and never spins.
//
// Beyond the THostLoop contract:
//  - Unwatch and RemoveTimer called from another thread while the handler of
//    that watch or timer is running wait until it has returned, so the caller
//    may free what the handler uses right afterwards.
//  - A descriptor reporting POLLHUP, POLLERR or POLLNVAL gets its handler called
//    once with these flags; the watch then stays silent until Unwatch (a dead
//    descriptor would otherwise wake the loop forever).
//  - Send from another thread while the loop never runs the function again
//    (the loop is destroyed first) raises pellorin::Exception in the caller.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/net/HostLoop.h"

struct pollfd;

namespace pellorin {

class TPollLoop : public THostLoop {
public:
    TPollLoop();
    ~TPollLoop() override;
    TPollLoop(const TPollLoop&) = delete;
    TPollLoop& operator=(const TPollLoop&) = delete;

    // Runs the loop on the calling thread until Quit(); a Quit() that came
    // before Run() makes it return at once. Afterwards the loop may run again.
    void Run();
    // Asks Run() to return after the current round; any thread.
    void Quit();

    void Post(std::function<void()> fn) override;
    void Send(const std::function<void()>& fn) override;
    TWatchId Watch(int fd, short events, std::function<void(short revents)> fn) override;
    void Unwatch(TWatchId id) override;
    TTimerId AddTimer(int intervalMs, std::function<void()> fn) override;
    void RemoveTimer(TTimerId id) override;
    void ProcessUntil(const std::function<bool()>& done) override;
    bool InLoopThread() const override;

    // Called on the loop thread with the text of an exception that left a
    // handler (the exception is dropped either way).
    std::function<void(const std::string& message)> OnHandlerError;

private:
    struct TWatchEntry;
    struct TTimerEntry;

    void RunOnce();
    int NextTimerWaitMs();
    void Wake();
    void DrainWake();
    void RunPosted();
    void DispatchWatches(const std::vector<::pollfd>& fds, const std::vector<uint64_t>& ids);
    void RunDueTimers();
    // Runs fn as the handler id (the busy mark Unwatch/RemoveTimer wait on).
    void RunHandler(uint64_t id, const std::function<void()>& fn);
    void WaitWhileRunning(std::unique_lock<std::mutex>& lock, uint64_t id);
    void Guarded(const std::function<void()>& fn);

    int FWakeFd;
    std::atomic<std::thread::id> FLoopThread;
    std::atomic<bool> FQuit{false};

    std::mutex FLock;
    std::condition_variable FHandlerDone;
    std::deque<std::function<void()>> FPosted;
    std::map<uint64_t, std::shared_ptr<TWatchEntry>> FWatches;
    std::map<uint64_t, std::shared_ptr<TTimerEntry>> FTimers;
    std::vector<uint64_t> FRunning;  // handlers running now (nested loops stack them)
    uint64_t FNextId = 1;
};

}  // namespace pellorin
