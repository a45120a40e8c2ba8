#include "core/net/PollLoop.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "core/base/Exception.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;
using test::Await;
using test::TLoopThread;

TEST(PollLoop, PostedCallsRunInOrderOnTheLoopThread) {
    TLoopThread runner;
    std::vector<int> order;
    std::promise<std::thread::id> last;
    auto done = last.get_future();
    for (int i = 0; i < 5; ++i) runner.Loop().Post([&order, i] { order.push_back(i); });
    runner.Loop().Post([&] { last.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(Await(done), runner.Id());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(PollLoop, SendWaitsForTheCallAndRethrowsItsException) {
    TLoopThread runner;
    std::thread::id ranOn;
    runner.Loop().Send([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, runner.Id());
    try {
        runner.Loop().Send([] { throw Exception("boom"); });
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "boom");
    }
    // The loop goes on after a failed call.
    bool again = false;
    runner.Loop().Send([&] { again = true; });
    EXPECT_TRUE(again);
}

TEST(PollLoop, SendOnTheLoopThreadRunsInPlace) {
    TPollLoop loop;
    int calls = 0;
    loop.Send([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loop.InLoopThread());
    EXPECT_THROW(loop.Send([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(PollLoop, ProcessUntilRunsTimersAndPostsUntilDone) {
    TPollLoop loop;
    int ticks = 0;
    auto timer = loop.AddTimer(5, [&] { ++ticks; });
    loop.ProcessUntil([&] { return ticks >= 3; });
    loop.RemoveTimer(timer);
    EXPECT_EQ(ticks, 3);
    bool posted = false;
    loop.Post([&] { posted = true; });
    loop.ProcessUntil([&] { return posted; });
    EXPECT_TRUE(posted);
}

TEST(PollLoop, ANestedLoopInAPostedCallRunsTheCallsQueuedBehindIt) {
    TPollLoop loop;
    bool second = false, first = false;
    loop.Post([&] {
        loop.ProcessUntil([&] { return second; });
        first = true;
    });
    loop.Post([&] { second = true; });
    loop.ProcessUntil([&] { return first; });
    EXPECT_TRUE(second);
}

TEST(PollLoop, ProcessUntilRefusesOtherThreads) {
    TLoopThread runner;
    EXPECT_THROW(runner.Loop().ProcessUntil([] { return true; }), Exception);
}

TEST(PollLoop, WatchReportsReadableDescriptorsUntilUnwatched) {
    TPollLoop loop;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    test::TFd reader(pipeFds[0]), writer(pipeFds[1]);
    std::string got;
    THostLoop::TWatchId id = 0;
    id = loop.Watch(reader.Get(), POLLIN, [&](short revents) {
        ASSERT_TRUE(revents & POLLIN);
        char c;
        ASSERT_EQ(::read(reader.Get(), &c, 1), 1);
        got += c;
        if (c == '!') loop.Unwatch(id);  // removed from inside its own handler
    });
    ASSERT_EQ(::write(writer.Get(), "ab!c", 4), 4);
    loop.ProcessUntil([&] { return got.size() >= 3; });
    // After the unwatch the last byte stays unread, however long the loop runs.
    bool idle = false;
    loop.AddTimer(20, [&] { idle = true; });
    loop.ProcessUntil([&] { return idle; });
    EXPECT_EQ(got, "ab!");
}

TEST(PollLoop, AHungUpDescriptorIsReportedOnceNotForever) {
    TPollLoop loop;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    test::TFd reader(pipeFds[0]);
    ::close(pipeFds[1]);
    int calls = 0;
    loop.Watch(reader.Get(), POLLPRI, [&](short revents) {
        EXPECT_TRUE(revents & POLLHUP);
        ++calls;
    });
    int ticks = 0;
    loop.AddTimer(10, [&] { ++ticks; });
    loop.ProcessUntil([&] { return ticks >= 3; });
    EXPECT_EQ(calls, 1);
}

TEST(PollLoop, UnwatchFromAnotherThreadWaitsForTheRunningHandler) {
    TLoopThread runner;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    test::TFd reader(pipeFds[0]), writer(pipeFds[1]);
    std::promise<void> entered;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    std::atomic<bool> finished{false};
    auto id = runner.Loop().Watch(reader.Get(), POLLIN, [&](short) {
        char c;
        [[maybe_unused]] auto n = ::read(reader.Get(), &c, 1);
        entered.set_value();
        releaseFuture.wait();
        finished = true;
    });
    ASSERT_EQ(::write(writer.Get(), "x", 1), 1);
    auto enteredFuture = entered.get_future();
    Await(enteredFuture);
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.set_value();
    });
    runner.Loop().Unwatch(id);
    EXPECT_TRUE(finished);
    releaser.join();
}

TEST(PollLoop, RunReturnsAfterQuitEvenWhenQuitCameFirst) {
    TPollLoop loop;
    loop.Quit();
    loop.Run();  // returns at once
    std::thread quitter([&] { loop.Post([&] { loop.Quit(); }); });
    loop.Run();
    quitter.join();
    SUCCEED();
}

TEST(PollLoop, HandlerExceptionsAreReportedAndDropped) {
    TPollLoop loop;
    std::string reported;
    loop.OnHandlerError = [&](const std::string& message) { reported = message; };
    loop.Post([] { throw Exception("handler failed"); });
    bool after = false;
    loop.Post([&] { after = true; });
    loop.ProcessUntil([&] { return after; });
    EXPECT_EQ(reported, "handler failed");
}

}  // namespace
}  // namespace pellorin
