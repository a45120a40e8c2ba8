#include "core/net/SimpleListener.h"

#include <future>

#include <gtest/gtest.h>

#include "core/net/Errors.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;

class SimpleListenerTest : public ::testing::Test {
protected:
    void SetUp() override { FListener = std::make_unique<TmsSimpleListenerSocket>(FRunner.Loop()); }
    void TearDown() override {
        FRunner.Loop().Send([this] { FListener.reset(); });
    }
    test::TLoopThread FRunner;
    std::unique_ptr<TmsSimpleListenerSocket> FListener;
};

TEST_F(SimpleListenerTest, AcceptsIntoItsSocketAndTellsTheOwner) {
    std::string peerDuringHandler;
    std::thread::id handlerThread;
    FListener->OnSLSConnectionRequested = [&](TmsSimpleListenerSocket& sender) {
        peerDuringHandler = sender.PeerAddress();
        handlerThread = std::this_thread::get_id();
    };
    FListener->Listen();
    EXPECT_TRUE(FListener->Active());
    EXPECT_EQ(FListener->Socket().TimeOut(), 60);
    test::TFd client = test::ConnectLoopback(FListener->LocalPort());
    ASSERT_TRUE(FListener->WaitForConnection(20));
    EXPECT_TRUE(FListener->Accepted());
    EXPECT_EQ(peerDuringHandler, "127.0.0.1");
    EXPECT_EQ(handlerThread, FRunner.Id());
    EXPECT_EQ(FListener->PeerAddress(), "");
    test::WriteAll(client.Get(), "STOR data\r\n");
    EXPECT_EQ(FListener->Socket().ReadLine(), "STOR data");
    FListener->Socket().SendLine("ok");
    FListener->Socket().Close();
    EXPECT_EQ(test::ReadUntilClosed(client.Get()), "ok\r\n");
}

TEST_F(SimpleListenerTest, WaitingEndsAfterTheTimeWithoutAConnection) {
    FListener->Listen();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FListener->WaitForConnection(1));
    EXPECT_GE(test::SecondsSince(start), 0.9);
    EXPECT_FALSE(FListener->Accepted());
}

TEST_F(SimpleListenerTest, WaitingWhileNotListeningReturnsAtOnce) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FListener->WaitForConnection(30));
    EXPECT_LT(test::SecondsSince(start), 10.0);
}

class SimpleListenerCancel : public SimpleListenerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SimpleListenerCancel, WakesTheWaiterWithCanceled) {
    FListener->Listen();
    auto waited = std::async(std::launch::async, [this] { return FListener->WaitForConnection(30); });
    EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
    if (GetParam())
        FListener->Socket().Cancel();
    else
        FListener->Cancel();
    EXPECT_THROW(test::Await(waited), EmsCanceledError);
}

INSTANTIATE_TEST_SUITE_P(SimpleListener, SimpleListenerCancel, ::testing::Values(false, true),
                         [](const auto& testCase) { return testCase.param ? "BySocket" : "ByListener"; });

TEST_F(SimpleListenerTest, ANewConnectionReplacesTheOldOneWithCleanState) {
    FListener->Listen();
    test::TFd first = test::ConnectLoopback(FListener->LocalPort());
    ASSERT_TRUE(FListener->WaitForConnection(20));
    FListener->Socket().Cancel();  // an aborted transfer
    EXPECT_TRUE(test::PeerClosedWithin(first.Get(), 20s));
    FListener->StopListening();
    FListener->Listen();
    EXPECT_FALSE(FListener->Accepted());
    test::TFd second = test::ConnectLoopback(FListener->LocalPort());
    ASSERT_TRUE(FListener->WaitForConnection(20));
    EXPECT_FALSE(FListener->Socket().Canceled());
    FListener->Socket().SendLine("fresh");
    FListener->Socket().Close();
    EXPECT_EQ(test::ReadUntilClosed(second.Get()), "fresh\r\n");
}

}  // namespace
}  // namespace pellorin
