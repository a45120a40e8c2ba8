#pragma once
// A small poll() host loop on a thread of its own, for the tests of this
// folder: Post, Send, Watch, Unwatch and ProcessUntil; no timers.
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/net/HostLoop.h"

namespace pellorin::test {

class TTestHostLoop : public THostLoop {
public:
    TTestHostLoop();
    ~TTestHostLoop() override;

    void Post(std::function<void()> fn) override;
    void Send(const std::function<void()>& fn) override;
    TWatchId Watch(int fd, short events, std::function<void(short revents)> fn) override;
    void Unwatch(TWatchId id) override;
    TTimerId AddTimer(int intervalMs, std::function<void()> fn) override;
    void RemoveTimer(TTimerId id) override;
    void ProcessUntil(const std::function<bool()>& done) override;
    bool InLoopThread() const override;

private:
    struct TWatchEntry {
        int Fd;
        short Events;
        std::function<void(short)> Fn;
    };

    void RunOnce();
    static void RunHandler(const std::function<void()>& fn);
    void Wake();

    int FWakeFd;
    std::mutex FLock;
    std::deque<std::function<void()>> FPosted;
    std::map<TWatchId, TWatchEntry> FWatches;
    TWatchId FNextWatch = 1;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

}  // namespace pellorin::test
