// ReadLine, SendLine and SendBuffer against a raw loopback peer.
#include <future>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "core/net/Errors.h"
#include "core/net/Socket.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

using namespace std::string_literals;
using test::TFd;

// A TmsSocket on one end of a loopback connection, a raw peer on the other.
struct TConnection {
    TConnection() {
        auto [local, remote] = test::ConnectedPair();
        socket.SetHandle(local.Release());
        peer = std::move(remote);
    }
    // Sends bytes from the peer and waits until they are all queued at the
    // socket, so one receive takes them together; then optionally closes.
    void PeerSends(const std::string& bytes, bool close) {
        test::WriteAll(peer.Get(), bytes);
        if (close) ::shutdown(peer.Get(), SHUT_WR);
        test::WaitQueued(socket.Handle(), bytes.size());
    }
    TmsSocket socket;
    TFd peer;
};

struct TReadLineCase {
    const char* name;
    std::string sent;
    bool readBlocks;
    std::vector<std::string> lines;  // successive ReadLine results; the peer has closed
};

class ReadLineCases : public ::testing::TestWithParam<TReadLineCase> {};

TEST_P(ReadLineCases, YieldTheDocumentedLines) {
    const auto& c = GetParam();
    TConnection connection;
    connection.socket.SetReadBlocks(c.readBlocks);
    connection.PeerSends(c.sent, true);
    for (const auto& expected : c.lines) EXPECT_EQ(connection.socket.ReadLine(), expected);
    EXPECT_TRUE(connection.socket.Disconnected());
}

INSTANTIATE_TEST_SUITE_P(
    Socket, ReadLineCases,
    ::testing::Values(
        TReadLineCase{"CrLf", "USER anna\r\n", true, {"USER anna", ""}},
        TReadLineCase{"LfAlone", "USER anna\n", true, {"USER anna", ""}},
        TReadLineCase{"OnlyFirstCrRemoved", "a\rb\r\n", true, {"ab\r", ""}},
        TReadLineCase{"SecondLineLostWithBlocks", "one\r\ntwo\r\n", true, {"one", ""}},
        TReadLineCase{"SecondLineKeptWithBytes", "one\r\ntwo\r\n", false, {"one", "two", ""}},
        TReadLineCase{"CloseWithoutLineEnd", "abc", true, {"abc", "", ""}},
        TReadLineCase{"ZeroByteEndsTheText", "ab\0cd\r\n"s, true, {"ab", ""}},
        TReadLineCase{"NothingThenClose", "", true, {""}},
        TReadLineCase{"LongestLineAccepted", std::string(4092, 'x') + "\n", true, {std::string(4092, 'x'), ""}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Socket, TooLongLinesRaiseBufferIsFull) {
    for (const std::string& sent : {std::string(4094, 'x'), std::string(4093, 'x') + "\n"}) {
        for (bool readBlocks : {true, false}) {
            TConnection connection;
            connection.socket.SetReadBlocks(readBlocks);
            connection.PeerSends(sent, false);
            try {
                connection.socket.ReadLine();
                ADD_FAILURE() << "no exception for " << sent.size() << " bytes";
            } catch (const EmsTooMuchDataError& e) {
                EXPECT_EQ(e.Message(), "Buffer is full. Will disconnect.");
            }
        }
    }
}

TEST(Socket, SendLineAddsCrLfAndStopsAtAZeroByte) {
    TConnection connection;
    connection.socket.SendLine("220 Ready");
    connection.socket.SendLine("ab\0cd"s);
    connection.socket.SendLine("");
    connection.socket.Close();
    EXPECT_EQ(test::ReadUntilClosed(connection.peer.Get()), "220 Ready\r\nab\r\n");
}

TEST(Socket, SendBufferDeliversLargeBuffersWhole) {
    TConnection connection;
    std::string data(8 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    auto received = std::async(std::launch::async, [&] { return test::ReadUntilClosed(connection.peer.Get()); });
    connection.socket.SendBuffer(data.data(), data.size());
    EXPECT_EQ(connection.socket.LastResult() > 0, true);
    connection.socket.Close();
    EXPECT_TRUE(test::Await(received) == data);
}

TEST(Socket, OperationsWithoutDescriptorRaiseNonSocket) {
    TmsSocket socket;
    EXPECT_EQ(socket.Handle(), -1);
    try {
        socket.ReadLine();
        FAIL();
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Code(), 10038);
    }
    EXPECT_THROW(socket.SendLine("x"), EWinsockError);
}

TEST(Socket, AWriteToAResetConnectionRaisesAStackError) {
    TConnection connection;
    linger abort{1, 0};
    ::setsockopt(connection.peer.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    connection.peer.Reset();  // RST
    std::string block(1 << 20, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i) connection.socket.SendBuffer(block.data(), block.size());
        },
        EWinsockError);
}

}  // namespace
}  // namespace pellorin
