// Inactivity time-out, blocking mode and Cancel from another thread.
#include <future>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/Errors.h"
#include "core/net/Socket.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TConnection {
    TConnection() {
        auto [local, remote] = test::ConnectedPair();
        socket.SetHandle(local.Release());
        peer = std::move(remote);
    }
    TmsSocket socket;
    test::TFd peer;
};

TEST(SocketTimeOut, AnIdleReadWithTimeOutZeroEndsAfterAboutOneSecond) {
    TConnection connection;
    connection.socket.SetTimeOut(0);
    for (int round = 0; round < 2; ++round) {  // an earlier time-out does not cut the next one short
        auto start = Clock::now();
        EXPECT_THROW(connection.socket.ReadLine(), EmsTimedOutError);
        double elapsed = test::SecondsSince(start);
        EXPECT_GE(elapsed, 0.9);
        EXPECT_LT(elapsed, 15.0);
        EXPECT_TRUE(connection.socket.TimedOut());
    }
    test::WriteAll(connection.peer.Get(), "NOOP\r\n");
    EXPECT_EQ(connection.socket.ReadLine(), "NOOP");
    EXPECT_FALSE(connection.socket.TimedOut());
}

TEST(SocketTimeOut, TheTimeOutMeasuresInactivityNotDuration) {
    TConnection connection;
    connection.socket.SetTimeOut(2);
    connection.socket.SetReadBlocks(false);
    std::thread trickle([&] {
        for (int i = 0; i < 12; ++i) {
            test::WriteAll(connection.peer.Get(), "a");
            std::this_thread::sleep_for(250ms);
        }
        test::WriteAll(connection.peer.Get(), "\n");
    });
    EXPECT_EQ(connection.socket.ReadLine(), std::string(12, 'a'));
    trickle.join();
}

TEST(SocketTimeOut, ABlockingSocketCountsNoTimeOut) {
    TConnection connection;
    connection.socket.SetTimeOut(0);
    connection.socket.SetBlocking(true);
    auto line = std::async(std::launch::async, [&] { return connection.socket.ReadLine(); });
    EXPECT_EQ(line.wait_for(1500ms), std::future_status::timeout);
    test::WriteAll(connection.peer.Get(), "late\r\n");
    EXPECT_EQ(test::Await(line), "late");
    EXPECT_FALSE(connection.socket.TimedOut());
}

class CancelDuringRead : public ::testing::TestWithParam<bool> {};

TEST_P(CancelDuringRead, EndsTheReadAtOnce) {
    TConnection connection;
    connection.socket.SetBlocking(GetParam());
    auto start = Clock::now();
    auto line = std::async(std::launch::async, [&] { return connection.socket.ReadLine(); });
    EXPECT_EQ(line.wait_for(100ms), std::future_status::timeout);
    connection.socket.Cancel();
    EXPECT_THROW(test::Await(line), EmsCanceledError);
    EXPECT_LT(test::SecondsSince(start), 15.0);
    EXPECT_TRUE(connection.socket.Canceled());
    EXPECT_EQ(connection.socket.Handle(), -1);
    // The peer sees the connection end.
    EXPECT_TRUE(test::PeerClosedWithin(connection.peer.Get(), 10s));
}

INSTANTIATE_TEST_SUITE_P(Socket, CancelDuringRead, ::testing::Values(false, true),
                         [](const auto& testCase) { return testCase.param ? "Blocking" : "NonBlocking"; });

TEST(SocketCancel, EndsASendThePeerDoesNotRead) {
    TConnection connection;
    std::string block(64 << 20, 'x');  // far more than the kernel buffers hold
    auto sent = std::async(std::launch::async, [&] { connection.socket.SendBuffer(block.data(), block.size()); });
    EXPECT_EQ(sent.wait_for(200ms), std::future_status::timeout);
    connection.socket.Cancel();
    EXPECT_THROW(test::Await(sent), EmsCanceledError);
}

TEST(SocketCancel, EndsASendFileThePeerDoesNotRead) {
    char path[] = "/tmp/pellorin-sendfile-XXXXXX";
    test::TFd file(mkstemp(path));
    ASSERT_GE(file.Get(), 0);
    ::unlink(path);
    ASSERT_EQ(::ftruncate(file.Get(), 64 << 20), 0);
    TConnection connection;
    auto sent = std::async(std::launch::async, [&] { connection.socket.SendFile(file.Get(), 0); });
    EXPECT_EQ(sent.wait_for(200ms), std::future_status::timeout);
    connection.socket.Cancel();
    EXPECT_THROW(test::Await(sent), EmsCanceledError);
}

TEST(SocketCancel, ACanceledSocketRefusesOperationsUntilResetState) {
    TConnection connection;
    int fd = connection.socket.Handle();
    connection.socket.Cancel();
    EXPECT_THROW(connection.socket.ReadLine(), EmsCanceledError);
    EXPECT_THROW(connection.socket.SendLine("x"), EmsCanceledError);
    connection.socket.ResetState();
    EXPECT_FALSE(connection.socket.Canceled());
    EXPECT_NE(fd, -1);
}

}  // namespace
}  // namespace pellorin
