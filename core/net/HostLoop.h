#pragma once
// The host's message loop: the one thread on which listeners accept, the
// host's connection handlers run and sessions reach their host.
//
// Contract for every implementation (the core's poll() loop, the Qt loop of the
// windowed programs):
//  - Post(fn) queues fn to run on the loop thread and returns at once.
//  - Send(fn) runs fn on the loop thread and waits until it has run; called on
//    the loop thread it runs fn in place. An exception thrown by fn is carried
//    back and rethrown in the caller's thread.
//  - Watch(fd, events, fn) calls fn(revents) on the loop thread whenever poll()
//    reports one of events (POLLIN, POLLPRI, ...) on fd; Unwatch stops it. A
//    watch removed from inside any handler never fires again.
//  - AddTimer(ms, fn) calls fn every ms milliseconds on the loop thread until
//    RemoveTimer.
//  - ProcessUntil(done) runs the loop's pending work on the loop thread until
//    done() is true (a nested loop, the equivalent of processing the thread's
//    messages while waiting); it waits on events, never spins.
//  - Handlers must not throw; an exception leaving one is caught and dropped by
//    the loop.
#include <cstdint>
#include <functional>

namespace pellorin {

class THostLoop {
public:
    using TWatchId = uint64_t;
    using TTimerId = uint64_t;

    virtual ~THostLoop() = default;

    virtual void Post(std::function<void()> fn) = 0;
    virtual void Send(const std::function<void()>& fn) = 0;
    virtual TWatchId Watch(int fd, short events, std::function<void(short revents)> fn) = 0;
    virtual void Unwatch(TWatchId id) = 0;
    virtual TTimerId AddTimer(int intervalMs, std::function<void()> fn) = 0;
    virtual void RemoveTimer(TTimerId id) = 0;
    virtual void ProcessUntil(const std::function<bool()>& done) = 0;
    virtual bool InLoopThread() const = 0;
};

}  // namespace pellorin
