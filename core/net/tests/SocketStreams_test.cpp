// Stream and file transfers with progress.
#include <future>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/Errors.h"
#include "core/net/Socket.h"
#include "core/net/tests/NetTestUtil.h"

namespace pellorin {
namespace {

struct TProgress {
    int perc;
    int64_t bytes;
    bool operator==(const TProgress&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TProgress& p) { return out << "{" << p.perc << "," << p.bytes << "}"; }

struct TConnection {
    TConnection() {
        auto [local, remote] = test::ConnectedPair();
        socket.SetHandle(local.Release());
        peer = std::move(remote);
        socket.OnTransferProgress = [this](TmsSocket&, int perc, int64_t bytes, int lines) {
            EXPECT_EQ(lines, -1);
            progress.push_back({perc, bytes});
        };
    }
    // Runs send, closes the socket and returns what the peer received.
    std::string Deliver(const std::function<void()>& send) {
        auto received = std::async(std::launch::async, [this] { return test::ReadUntilClosed(peer.Get()); });
        send();
        socket.Close();
        return test::Await(received);
    }
    TmsSocket socket;
    test::TFd peer;
    std::vector<TProgress> progress;
};

std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 23);
    return data;
}

TEST(ProgressPercent, RoundsHalvesToEven) {
    const struct {
        int64_t position, total;
        int perc;
    } cases[] = {
        {1, 8, 12},   {3, 8, 38},   {1, 200, 0},  {3, 200, 2},   {5, 200, 2},
        {7, 200, 4},  {0, 10, 0},   {10, 10, 100}, {2, 3, 67},   {int64_t{5} << 30, int64_t{10} << 30, 50},
        {1, 0, -1},   {12, 10, 120},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.position, c.total), c.perc) << c.position << "/" << c.total;
}

TEST(SendStream, AnEmptyStreamSendsNothingAndReportsNothing) {
    TConnection connection;
    TMemoryStream empty;
    EXPECT_EQ(connection.Deliver([&] { connection.socket.SendStream(empty, 0); }), "");
    EXPECT_TRUE(connection.progress.empty());
}

TEST(SendStream, ExactlyOneBlockReportsTwice) {
    TConnection connection;
    connection.socket.SetBufferSize(1000);
    TMemoryStream stream(Pattern(1000));
    EXPECT_EQ(connection.Deliver([&] { connection.socket.SendStream(stream, 0); }), Pattern(1000));
    EXPECT_EQ(connection.progress, (std::vector<TProgress>{{100, 1000}, {100, 1000}}));
}

TEST(SendStream, SendsFromTheStartPositionInBlocks) {
    TConnection connection;
    connection.socket.SetBufferSize(300);
    TMemoryStream stream(Pattern(1000));
    EXPECT_EQ(connection.Deliver([&] { connection.socket.SendStream(stream, 200); }), Pattern(1000).substr(200));
    EXPECT_EQ(connection.progress, (std::vector<TProgress>{{50, 500}, {80, 800}, {100, 1000}}));
}

TEST(ReceiveStream, APeerClosingEarlyIsAResetWithTheBytesKept) {
    TConnection connection;
    test::WriteAll(connection.peer.Get(), Pattern(60));
    ::shutdown(connection.peer.Get(), SHUT_WR);
    TMemoryStream stream;
    try {
        connection.socket.ReceiveStream(stream, 100, 0);
        FAIL();
    } catch (const EWinsockError& e) {
        EXPECT_EQ(e.Message(), "[10054] Connection reset by peer");
    }
    EXPECT_EQ(stream.Data(), Pattern(60));
    EXPECT_TRUE(connection.socket.Disconnected());
}

TEST(ReceiveStream, ACountStopsExactlyAndReportsPercent) {
    TConnection connection;
    connection.socket.SetBufferSize(1 << 20);
    test::WriteAll(connection.peer.Get(), Pattern(40) + "rest\n");
    test::WaitQueued(connection.socket.Handle(), 45);
    TMemoryStream stream;
    connection.socket.ReceiveStream(stream, 40, 0);
    EXPECT_EQ(stream.Data(), Pattern(40));
    EXPECT_EQ(connection.progress, (std::vector<TProgress>{{100, 40}}));
    EXPECT_EQ(connection.socket.ReadLine(), "rest");  // nothing behind the count was taken
}

TEST(ReceiveStream, MinusTwoAppendsUntilClose) {
    TConnection connection;
    test::WriteAll(connection.peer.Get(), "world");
    ::shutdown(connection.peer.Get(), SHUT_WR);
    TMemoryStream stream("hello ");
    stream.SetPosition(6);
    connection.socket.ReceiveStream(stream, -2, 0);
    EXPECT_EQ(stream.Data(), "hello world");
    EXPECT_EQ(connection.progress.back(), (TProgress{-1, 11}));
}

TEST(ReceiveStream, ZeroReadsUntilCloseWritingFromStart) {
    TConnection connection;
    test::WriteAll(connection.peer.Get(), "XY");
    ::shutdown(connection.peer.Get(), SHUT_WR);
    TMemoryStream stream("abcdef");
    connection.socket.ReceiveStream(stream, 0, 2);
    EXPECT_EQ(stream.Data(), "abXYef");
}

TEST(ReceiveChunked, YieldsExactlyTheChunkData) {
    TConnection connection;
    connection.socket.SetReadBlocks(false);
    test::WriteAll(connection.peer.Get(), "5\r\nhello\r\nA \r\n0123456789\r\n0\r\n\r\n");
    TMemoryStream body;
    connection.socket.ReceiveChunked(body);
    EXPECT_EQ(body.Data(), "hello0123456789");
}

TEST(ReceiveChunked, ASizeLineThatIsNotHexadecimalFails) {
    TConnection connection;
    connection.socket.SetReadBlocks(false);
    test::WriteAll(connection.peer.Get(), "zz\r\n");
    TMemoryStream body;
    try {
        connection.socket.ReceiveChunked(body);
        FAIL();
    } catch (const EmsError& e) {
        EXPECT_EQ(e.Message(), "Error receiving the stream");
    }
}

class SendFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char path[] = "/tmp/pellorin-sendfile-XXXXXX";
        FFile = test::TFd(mkstemp(path));
        ASSERT_GE(FFile.Get(), 0);
        ::unlink(path);
    }
    void Fill(const std::string& data) { ASSERT_EQ(::pwrite(FFile.Get(), data.data(), data.size(), 0), ssize_t(data.size())); }
    test::TFd FFile;
};

TEST_F(SendFileTest, SendsTheFileWithProgressPerBlock) {
    Fill(Pattern(100000));
    TConnection connection;
    connection.socket.SetBufferSize(32768);
    EXPECT_TRUE(connection.Deliver([&] { connection.socket.SendFile(FFile.Get(), 0); }) == Pattern(100000));
    EXPECT_EQ(connection.progress,
              (std::vector<TProgress>{{33, 32768}, {66, 65536}, {98, 98304}, {100, 100000}}));
}

TEST_F(SendFileTest, StartsAtTheOffsetAndReportsAWholeLastBlockTwice) {
    Fill(Pattern(3000));
    TConnection connection;
    connection.socket.SetBufferSize(1000);
    EXPECT_EQ(connection.Deliver([&] { connection.socket.SendFile(FFile.Get(), 1000, 3000); }),
              Pattern(3000).substr(1000));
    EXPECT_EQ(connection.progress, (std::vector<TProgress>{{67, 2000}, {100, 3000}, {100, 3000}}));
}

// Files larger than one sendfile() call: the bytes arrive whole and progress
// still comes once per block, the end of a whole last block twice.
TEST_F(SendFileTest, LargeFilesKeepTheProgressOfEveryBlock) {
    const int64_t blockSize = 4096;
    for (int64_t size : {int64_t{3} << 20, (int64_t{3} << 20) + 123}) {
        SCOPED_TRACE(size);
        const std::string data = Pattern(static_cast<size_t>(size));
        Fill(data);
        ASSERT_EQ(::ftruncate(FFile.Get(), size), 0);
        TConnection connection;
        connection.socket.SetBufferSize(static_cast<int>(blockSize));
        EXPECT_TRUE(connection.Deliver([&] { connection.socket.SendFile(FFile.Get(), 0); }) == data);
        std::vector<TProgress> expected;
        for (int64_t at = blockSize; at <= size; at += blockSize) expected.push_back({ProgressPercent(at, size), at});
        expected.push_back({100, size});
        EXPECT_EQ(connection.progress, expected);
    }
}

TEST_F(SendFileTest, AnEmptyFileSendsNothing) {
    TConnection connection;
    EXPECT_EQ(connection.Deliver([&] { connection.socket.SendFile(FFile.Get(), 0); }), "");
    EXPECT_TRUE(connection.progress.empty());
}

TEST_F(SendFileTest, OffsetsBeyondFourGibibytesWork) {
    const int64_t far = int64_t{4} << 30;
    ASSERT_EQ(::pwrite(FFile.Get(), "tail!", 5, far), 5);  // sparse file of 4 GiB + 5 bytes
    TConnection connection;
    EXPECT_EQ(connection.Deliver([&] { connection.socket.SendFile(FFile.Get(), far); }), "tail!");
    EXPECT_EQ(connection.progress, (std::vector<TProgress>{{100, far + 5}}));
}

}  // namespace
}  // namespace pellorin
