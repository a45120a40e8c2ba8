#include "TestHostLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <vector>

namespace pellorin::test {

TTestHostLoop::TTestHostLoop() : FWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    FThread = std::thread([this] {
        while (!FStopping.load()) RunOnce();
    });
}

TTestHostLoop::~TTestHostLoop() {
    FStopping.store(true);
    Wake();
    FThread.join();
    close(FWakeFd);
}

void TTestHostLoop::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(FWakeFd, &one, sizeof one);
}

void TTestHostLoop::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(FLock);
        FPosted.push_back(std::move(fn));
    }
    Wake();
}

void TTestHostLoop::Send(const std::function<void()>& fn) {
    if (InLoopThread()) return fn();
    std::promise<void> done;
    Post([&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

THostLoop::TWatchId TTestHostLoop::Watch(int fd, short events, std::function<void(short)> fn) {
    TWatchId id;
    {
        std::lock_guard lock(FLock);
        id = FNextWatch++;
        FWatches.emplace(id, TWatchEntry{fd, events, std::move(fn)});
    }
    Wake();
    return id;
}

void TTestHostLoop::Unwatch(TWatchId id) {
    std::lock_guard lock(FLock);
    FWatches.erase(id);
}

THostLoop::TTimerId TTestHostLoop::AddTimer(int, std::function<void()>) {
    throw std::logic_error("the test loop has no timers");
}

void TTestHostLoop::RemoveTimer(TTimerId) {}

void TTestHostLoop::ProcessUntil(const std::function<bool()>& done) {
    while (!done()) RunOnce();
}

bool TTestHostLoop::InLoopThread() const { return std::this_thread::get_id() == FThread.get_id(); }

// As the contract says: an exception leaving a handler is dropped.
void TTestHostLoop::RunHandler(const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
    }
}

void TTestHostLoop::RunOnce() {
    std::vector<pollfd> fds{{FWakeFd, POLLIN, 0}};
    std::vector<TWatchId> ids{0};
    {
        std::lock_guard lock(FLock);
        for (const auto& [id, entry] : FWatches) {
            fds.push_back({entry.Fd, entry.Events, 0});
            ids.push_back(id);
        }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) return;
    uint64_t count;
    [[maybe_unused]] ssize_t n = read(FWakeFd, &count, sizeof count);
    std::deque<std::function<void()>> posted;
    {
        std::lock_guard lock(FLock);
        posted.swap(FPosted);
    }
    for (auto& fn : posted) RunHandler(fn);
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        std::function<void(short)> fn;
        {
            std::lock_guard lock(FLock);
            const auto found = FWatches.find(ids[i]);
            if (found == FWatches.end()) continue;  // removed by an earlier handler
            fn = found->second.Fn;
        }
        RunHandler([&] { fn(fds[i].revents); });
    }
}

}  // namespace pellorin::test
