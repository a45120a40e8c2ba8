// Listeners on a running host loop with real server threads.
#include "core/net/Listener.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "core/net/Errors.h"
#include "core/net/Winsock.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;

class TTestThread : public TmsServerThread {
public:
    explicit TTestThread(std::function<void(TTestThread&)> body) : FBody(std::move(body)) {}

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TTestThread&)> FBody;
};

// What happened, in order, and a way to wait for it.
class TJournal {
public:
    void Add(const std::string& entry) {
        std::lock_guard guard(FLock);
        FEntries.push_back(entry);
        FChanged.notify_all();
    }
    size_t CountOf(const std::string& entry) const {
        std::lock_guard guard(FLock);
        return static_cast<size_t>(std::count(FEntries.begin(), FEntries.end(), entry));
    }
    void WaitFor(const std::string& entry, size_t count = 1) {
        std::unique_lock lock(FLock);
        bool seen = FChanged.wait_for(lock, 20s, [&] {
            return static_cast<size_t>(std::count(FEntries.begin(), FEntries.end(), entry)) >= count;
        });
        if (!seen) throw std::runtime_error("never saw " + entry);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard guard(FLock);
        return FEntries;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::string> FEntries;
};

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FListener = std::make_unique<TmsListenerSocket>(FRunner.Loop());
        FListener->SetIPHome("127.0.0.1");
        FListener->SetServerThreadClass([this] { return std::make_unique<TTestThread>(FBody); });
        FListener->OnServerThreadStart = [this](TmsCustomListenerSocket&, TmsServerThread&) {
            FJournal.Add(OnLoop() ? "start" : "start off the loop");
        };
        FListener->OnServerThreadTerminate = [this](TmsCustomListenerSocket& sender, TmsServerThread&) {
            FJournal.Add(OnLoop() && sender.ThreadCount() > 0 ? "terminate" : "terminate wrongly");
        };
    }
    void TearDown() override {
        FRunner.Loop().Send([this] { FListener.reset(); });
    }
    bool OnLoop() const { return std::this_thread::get_id() == FRunner.Id(); }
    int Listen() {
        FListener->Listen();
        return FListener->LocalPort();
    }
    int ThreadCount() {
        int count = 0;
        FRunner.Loop().Send([&] { count = FListener->ThreadCount(); });
        return count;
    }
    // A body that waits for a line and records how its read ended.
    void ReadOneLine(TTestThread& thread) {
        FJournal.Add("body");
        try {
            FJournal.Add("line " + thread.Socket().ReadLine());
        } catch (const std::exception& e) {
            FJournal.Add(e.what());
        }
    }

    test::TLoopThread FRunner;
    TJournal FJournal;
    std::function<void(TTestThread&)> FBody = [this](TTestThread& thread) { ReadOneLine(thread); };
    std::unique_ptr<TmsListenerSocket> FListener;
};

TEST_F(ListenerTest, HandlersRunOnTheLoopThreadInTheDocumentedOrder) {
    FListener->SetServerSocketTimeOut(17);
    FListener->SetPollDelay(50);
    FListener->OnConnectionRequested = [this](TmsCustomListenerSocket&, const std::string& peer, bool& allow) {
        EXPECT_TRUE(allow);
        FJournal.Add(OnLoop() ? "requested " + peer : "requested off the loop");
    };
    FListener->OnServerThreadStart = [this](TmsCustomListenerSocket&, TmsServerThread& thread) {
        EXPECT_EQ(thread.PeerAddress(), "127.0.0.1");
        EXPECT_EQ(thread.IPHome(), "127.0.0.1");
        EXPECT_EQ(thread.Socket().TimeOut(), 17);
        EXPECT_EQ(thread.Socket().PollDelay(), 50);
        EXPECT_FALSE(thread.Socket().Blocking());
        EXPECT_FALSE(thread.Started());
        FJournal.Add(OnLoop() ? "start" : "start off the loop");
    };
    FBody = [this](TTestThread& thread) {
        ReadOneLine(thread);
        thread.Socket().SendLine("bye");
    };
    test::TFd client = test::ConnectLoopback(Listen());
    test::WriteAll(client.Get(), "hi\r\n");
    EXPECT_EQ(test::ReadUntilClosed(client.Get()), "bye\r\n");
    FJournal.WaitFor("terminate");
    EXPECT_EQ(FJournal.Entries(),
              (std::vector<std::string>{"requested 127.0.0.1", "start", "body", "line hi", "terminate"}));
    EXPECT_EQ(ThreadCount(), 0);
}

// Replies are small writes in a row; Nagle's rule would hold the second
// one back until the client acknowledges the first.
TEST_F(ListenerTest, AcceptedConnectionsSendSmallWritesAtOnce) {
    int noDelay = -1;
    FListener->OnServerThreadStart = [&](TmsCustomListenerSocket&, TmsServerThread& thread) {
        socklen_t length = sizeof noDelay;
        ::getsockopt(thread.Socket().Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
        FJournal.Add("start");
    };
    test::TFd client = test::ConnectLoopback(Listen());
    FJournal.WaitFor("start");
    EXPECT_NE(noDelay, 0);
    test::WriteAll(client.Get(), "bye\r\n");
    FJournal.WaitFor("terminate");
}

TEST_F(ListenerTest, ARefusedConnectionIsClosedWithoutThread) {
    int created = 0;
    FListener->SetServerThreadClass([&] {
        ++created;
        return std::make_unique<TTestThread>(FBody);
    });
    FListener->OnConnectionRequested = [](TmsCustomListenerSocket&, const std::string&, bool& allow) { allow = false; };
    test::TFd client = test::ConnectLoopback(Listen());
    EXPECT_TRUE(test::PeerClosedWithin(client.Get(), 20s));
    EXPECT_EQ(ThreadCount(), 0);
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(FJournal.Entries().empty());
}

TEST_F(ListenerTest, APortInUseAndABadHomeRaise) {
    int port = Listen();
    TmsListenerSocket second(FRunner.Loop());
    second.SetPort(port);
    try {
        second.Listen();
        FAIL();
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Message(), "[10048] Address already in use");
    }
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(second.Handle(), -1);
    second.SetPort(0);
    second.SetIPHome("localhost");
    EXPECT_THROW(second.Listen(), EWinsockError);
    EXPECT_FALSE(second.Active());
    try {
        second.StopListening();
        FAIL();
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Code(), 10038);
    }
}

TEST_F(ListenerTest, ARestartedListenerBindsItsPortAtOnce) {
    FBody = [](TTestThread& thread) { thread.Socket().Close(); };  // the server closes first
    int port = Listen();
    {
        test::TFd client = test::ConnectLoopback(port);
        EXPECT_EQ(test::ReadUntilClosed(client.Get()), "");
    }
    FJournal.WaitFor("terminate");
    FListener->StopListening();
    FListener->SetPort(port);
    FListener->Listen();  // the old connection may linger in TIME_WAIT on this port
    EXPECT_EQ(FListener->LocalPort(), port);
}

TEST_F(ListenerTest, AnEmptyHomeAcceptsOnEveryLocalAddress) {
    FListener->SetIPHome("");
    int port = Listen();
    std::vector<std::string> addresses{"127.0.0.1", Winsock().LocalAddresses().front()};
    for (const auto& address : addresses) {
        test::TFd client(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        target.sin_addr.s_addr = Winsock().AddressOf(address);
        ASSERT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0) << address;
        test::WriteAll(client.Get(), "x\n");
        FJournal.WaitFor("line x", address == addresses[0] ? 1 : 2);
    }
}

TEST_F(ListenerTest, DropAllConnectionsWithNoneReturnsAtOnce) {
    Listen();
    FListener->DropAllConnections();
    EXPECT_EQ(ThreadCount(), 0);
}

TEST_F(ListenerTest, DropAllConnectionsEndsEveryLiveThread) {
    int port = Listen();
    std::vector<test::TFd> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(test::ConnectLoopback(port));
    FJournal.WaitFor("body", 3);
    EXPECT_EQ(ThreadCount(), 3);
    FRunner.Loop().Send([this] { FListener->DropAllConnections(); });
    EXPECT_EQ(ThreadCount(), 0);
    EXPECT_EQ(FJournal.CountOf("terminate"), 3u);
    EXPECT_EQ(FJournal.CountOf("Operation has been canceled"), 3u);
    for (auto& client : clients) EXPECT_TRUE(test::PeerClosedWithin(client.Get(), 20s));
}

TEST_F(ListenerTest, SuspendedThreadsAreCountedAndCanStillBeDropped) {
    FListener->SetSuspendedServer(true);
    int port = Listen();
    test::TFd first = test::ConnectLoopback(port), second = test::ConnectLoopback(port);
    FJournal.WaitFor("start", 2);
    EXPECT_EQ(ThreadCount(), 2);
    EXPECT_EQ(FJournal.CountOf("body"), 0u);
    FListener->DropAllConnections();  // from another thread: runs on the loop
    EXPECT_EQ(ThreadCount(), 0);
    EXPECT_EQ(FJournal.CountOf("terminate"), 2u);
}

TEST_F(ListenerTest, StopListeningLeavesSessionsRunning) {
    int port = Listen();
    test::TFd client = test::ConnectLoopback(port);
    FJournal.WaitFor("body");
    FListener->StopListening();
    EXPECT_FALSE(FListener->Active());
    EXPECT_EQ(ThreadCount(), 1);
    test::WriteAll(client.Get(), "still here\r\n");
    FJournal.WaitFor("line still here");
    FJournal.WaitFor("terminate");
    EXPECT_EQ(ThreadCount(), 0);
}

TEST_F(ListenerTest, DisconnectFromAnotherThreadEndsOneSession) {
    int port = Listen();
    test::TFd client = test::ConnectLoopback(port);
    FJournal.WaitFor("body");
    TmsServerThread* thread = FListener->Connections().Items(0);
    EXPECT_TRUE(FListener->DisconnectThread(thread));
    FJournal.WaitFor("terminate");
    EXPECT_EQ(FJournal.CountOf("Operation has been canceled"), 1u);
    EXPECT_EQ(ThreadCount(), 0);  // unlisted right after the terminate handler
    EXPECT_FALSE(FListener->DisconnectThread(thread));
}

TEST_F(ListenerTest, IdleSessionsEndByTimeOutOnlyWhenNonBlocking) {
    FListener->SetServerSocketTimeOut(0);
    FListener->SetBlockingServerSockets(true);
    FListener->OnServerThreadStart = [this](TmsCustomListenerSocket&, TmsServerThread& thread) {
        FJournal.Add(thread.Socket().Blocking() ? "blocking" : "non-blocking");
    };
    int port = Listen();
    test::TFd blockingClient = test::ConnectLoopback(port);
    FJournal.WaitFor("body");
    FRunner.Loop().Send([this] { FListener->SetBlockingServerSockets(false); });
    auto start = std::chrono::steady_clock::now();
    test::TFd idleClient = test::ConnectLoopback(port);
    FJournal.WaitFor("Operation timed out");
    EXPECT_GE(test::SecondsSince(start), 0.9);
    EXPECT_EQ(FJournal.CountOf("blocking"), 1u);
    EXPECT_EQ(FJournal.CountOf("non-blocking"), 1u);
    EXPECT_TRUE(test::PeerClosedWithin(idleClient.Get(), 20s));
    // The blocking session is still there, timed out or not.
    EXPECT_EQ(ThreadCount(), 1);
}

TEST_F(ListenerTest, UrgentDataCallsOnOutOfBandOnTheLoopThread) {
    std::promise<std::string> abortLine;
    auto abortFuture = abortLine.get_future();
    FListener->OnServerThreadStart = [&](TmsCustomListenerSocket&, TmsServerThread& thread) {
        thread.Socket().OnOutOfBand = [&, this](TmsSocket& socket) {
            abortLine.set_value(OnLoop() ? socket.ReadLine() : "off the loop");
        };
    };
    std::promise<void> handled;
    auto handledFuture = handled.get_future().share();
    FBody = [&](TTestThread& thread) {
        FJournal.Add("body");
        handledFuture.wait_for(20s);
        thread.Socket().SendLine("426 aborted");
    };
    test::TFd client = test::ConnectLoopback(Listen());
    FJournal.WaitFor("body");
    test::WriteAll(client.Get(), "\xff\xf4\xff");  // Telnet IP, IAC
    ASSERT_EQ(::send(client.Get(), "\xf2", 1, MSG_OOB), 1);  // DM as urgent data (SYNCH)
    test::WriteAll(client.Get(), "ABOR\r\n");
    std::string line = test::Await(abortFuture);
    handled.set_value();
    EXPECT_EQ(line, "\xff\xf4\xff" "ABOR");
    EXPECT_EQ(test::ReadUntilClosed(client.Get()), "426 aborted\r\n");
}

TEST_F(ListenerTest, ABlockingSessionReadsALineSentWholeAsUrgentData) {
    FListener->SetBlockingServerSockets(true);
    test::TFd client = test::ConnectLoopback(Listen());
    FJournal.WaitFor("body");
    // The last byte, the line feed, becomes the urgent byte.
    ASSERT_EQ(::send(client.Get(), "ABOR\r\n", 6, MSG_OOB), 6);
    FJournal.WaitFor("line ABOR");
}

TEST_F(ListenerTest, DestroyingTheListenerDropsItsConnections) {
    int port = Listen();
    test::TFd client = test::ConnectLoopback(port);
    FJournal.WaitFor("body");
    FRunner.Loop().Send([this] { FListener.reset(); });
    EXPECT_EQ(FJournal.CountOf("terminate"), 1u);
    EXPECT_TRUE(test::PeerClosedWithin(client.Get(), 20s));
}

}  // namespace
}  // namespace pellorin
