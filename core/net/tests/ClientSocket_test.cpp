#include "core/net/ClientSocket.h"

#include <vector>

#include <gtest/gtest.h>

#include "core/net/Errors.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

TEST(ClientSocket, Defaults) {
    TmsClientSocket socket;
    EXPECT_EQ(socket.Version(), "2.1");
    socket.SetVersion("9.9");
    EXPECT_EQ(socket.Version(), "2.1");
    EXPECT_EQ(socket.BufferSize(), 32768);
    EXPECT_EQ(socket.TimeOut(), 60);
    EXPECT_EQ(socket.PollDelay(), -1);
    EXPECT_FALSE(socket.Blocking());
    EXPECT_TRUE(socket.ReadBlocks());
    EXPECT_FALSE(socket.NoSocketBuffers());
    EXPECT_EQ(socket.Handle(), -1);
    EXPECT_EQ(socket.DefaultPort(), 0);
    EXPECT_FALSE(socket.Connected() || socket.Disconnected() || socket.Canceled());
}

TEST(ClientSocket, HostAndProxySetters) {
    struct {
        const char* proxy;
        const char* host;
        int defaultPort;
        std::string wantHost;
        int wantPort;
    } cases[] = {
        {"", "ftp.example.org:2121", 0, "ftp.example.org", 2121},
        {"", "ftp.example.org:abc", 80, "ftp.example.org", 80},
        {"", "ftp.example.org", 80, "ftp.example.org", 80},
        {"", "ftp.example.org", 0, "ftp.example.org", 7},  // Port stays as it was
        {"proxy:3128", "ftp.example.org:2121", 80, "ftp.example.org:2121", 80},
    };
    for (const auto& c : cases) {
        TmsClientSocket socket;
        socket.SetPort(7);
        socket.SetDefaultPort(c.defaultPort);
        socket.SetProxy(c.proxy);
        socket.SetHost(c.host);
        EXPECT_EQ(socket.Host(), c.wantHost) << c.host;
        EXPECT_EQ(socket.Port(), c.wantPort) << c.host;
    }
}

TEST(ClientSocket, ClearingTheProxySplitsTheHostAgain) {
    TmsClientSocket socket;
    socket.SetProxy("cache.local:8080");
    EXPECT_EQ(socket.Proxy(), "cache.local");
    EXPECT_EQ(socket.ProxyPort(), 8080);
    socket.SetHost("name:2121");
    EXPECT_EQ(socket.Host(), "name:2121");
    socket.SetProxy("");
    EXPECT_EQ(socket.ProxyPort(), 0);
    EXPECT_EQ(socket.Host(), "name");
    EXPECT_EQ(socket.Port(), 2121);
    socket.SetProxy("cache.local:none");
    EXPECT_EQ(socket.ProxyPort(), 0);
    EXPECT_EQ(socket.Host().size(), 4u);
    socket.SetHost(std::string(300, 'h'));
    EXPECT_EQ(socket.Host().size(), 255u);
}

TEST(ClientSocket, ConnectsAndTalks) {
    for (bool blocking : {false, true}) {
        int port = 0;
        test::TFd listener = test::ListenLoopback(port);
        TmsClientSocket socket;
        socket.SetBlocking(blocking);
        std::vector<std::string> events;
        socket.OnConnecting = [&](TmsSocket&) { events.push_back("connecting"); };
        socket.OnConnected = [&](TmsSocket&) { events.push_back("connected"); };
        socket.OnDisconnected = [&](TmsSocket&) { events.push_back("disconnected"); };
        socket.SetHost("localhost:" + std::to_string(port));
        socket.Connect();
        EXPECT_TRUE(socket.Connected());
        EXPECT_EQ(socket.PeerPort(), port);
        EXPECT_EQ(socket.PeerAddress(), "127.0.0.1");
        test::TFd server = test::AcceptOne(listener.Get());
        socket.SendLine("hello");
        socket.Close();
        EXPECT_EQ(socket.Handle(), -1);
        EXPECT_EQ(test::ReadUntilClosed(server.Get()), "hello\r\n");
        EXPECT_EQ(events, (std::vector<std::string>{"connecting", "connected", "disconnected"}));
    }
}

TEST(ClientSocket, ARefusedConnectionRaisesAndLeavesNoDescriptor) {
    int port = 0;
    test::TFd bound = test::BindWithoutListening(port);
    for (bool blocking : {false, true}) {
        TmsClientSocket socket;
        socket.SetBlocking(blocking);
        socket.SetHost("127.0.0.1");
        socket.SetPort(port);
        try {
            socket.Connect();
            FAIL();
        } catch (const EWinsockError& e) {
            EXPECT_EQ(e.Message(), "[10061] Connection refused");
        }
        EXPECT_EQ(socket.Handle(), -1);
        EXPECT_FALSE(socket.Connected());
    }
}

TEST(ClientSocket, CloseWithoutDescriptorDoesNothing) {
    TmsClientSocket socket;
    bool called = false;
    socket.OnDisconnected = [&](TmsSocket&) { called = true; };
    socket.Close();
    EXPECT_FALSE(called);
}

TEST(ClientSocket, ConnectAgainAfterCloseStartsClean) {
    int port = 0;
    test::TFd listener = test::ListenLoopback(port);
    TmsClientSocket socket;
    socket.SetHost("127.0.0.1");
    socket.SetPort(port);
    socket.SetNoSocketBuffers(true);
    socket.Connect();
    socket.Cancel();
    EXPECT_TRUE(socket.Canceled());
    socket.Connect();
    EXPECT_FALSE(socket.Canceled());
    EXPECT_TRUE(socket.Connected());
    test::TFd first = test::AcceptOne(listener.Get());
    test::TFd second = test::AcceptOne(listener.Get());
    socket.SendLine("again");
    socket.Close();
    EXPECT_EQ(test::ReadUntilClosed(second.Get()), "again\r\n");
}

}  // namespace
}  // namespace pellorin
