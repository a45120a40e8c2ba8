#pragma once
// The core's host loop running on a thread of its own while the object lives,
// as a window's main thread would.
#include <future>
#include <thread>

#include "core/net/PollLoop.h"

namespace pellorin::test {

class TLoopThread {
public:
    TLoopThread() : FThread([this] { Loop.Run(); }) {
        // Until Run has started, the creating thread counts as the loop thread.
        std::promise<void> running;
        Loop.Post([&] { running.set_value(); });
        running.get_future().wait();
    }
    ~TLoopThread() {
        Loop.Quit();
        FThread.join();
    }
    TLoopThread(const TLoopThread&) = delete;
    TLoopThread& operator=(const TLoopThread&) = delete;

    TPollLoop Loop;

private:
    std::thread FThread;
};

}  // namespace pellorin::test
