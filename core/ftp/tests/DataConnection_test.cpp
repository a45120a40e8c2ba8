// TYPE, MODE, STRU, ABOR, PORT and PASV against a real listener, and the
// transfer primitives (SendData, ReceiveData) driven through commands of a
// test session, including the urgent-data abort of a running transfer.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/base/StrUtils.h"
#include "core/net/Errors.h"
#include "core/ftp/tests/RawClient.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {
namespace {

// Tells the test that a transfer is under way: the first bytes of an upload
// have reached the session.
class TFirstBytes {
public:
    void Arrived() {
        std::lock_guard lock(FLock);
        FArrived = true;
        FChanged.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(20), [this] { return FArrived; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
};

class TSignallingStream : public TMemoryStream {
public:
    TSignallingStream(std::string_view bytes, TFirstBytes& signal) : TMemoryStream(bytes), FSignal(signal) {}
    void Write(const void* buffer, size_t count) override {
        TMemoryStream::Write(buffer, count);
        FSignal.Arrived();
    }

private:
    TFirstBytes& FSignal;
};

// A session with a few transfer commands of its own, built like the real
// transfer handlers:
//   XSND text         send text
//   XFIL path [size]  send the file from its descriptor
//   XRCV [append]     receive into a stream holding "0123456789"
//   XRST n            set the restart offset
//   XTMO              fail as an active connect that timed out
class TTransferSession : public TFTPProcessor {
public:
    TTransferSession(TSessionHost& host, TFirstBytes& signal) : TFTPProcessor(host), FSignal(signal) {}

protected:
    void ExecuteCommand(const std::string& line) override {
        std::string verb = line.substr(0, 4);
        std::string arg = ArgumentOf(line);
        if (verb == "XRST") {
            int64_t offset = -1;
            TryStrToInt64(arg, offset);
            FRestOffset = offset;
            SendReply("350 ok");
        } else if (verb == "XTMO") {
            TransferFailed(EWinsockError(10060));
        } else if (verb == "XSND" || verb == "XFIL" || verb == "XRCV") {
            Transfer(verb, arg);
        } else {
            TFTPProcessor::ExecuteCommand(line);
        }
    }

private:
    void Transfer(const std::string& verb, const std::string& arg) {
        if (RefusedAsNotPassive()) return;
        SendReply("150 Opening " + TypeName() + " data connection");
        try {
            if (verb == "XSND") {
                TMemoryStream stream(arg);
                SendData(stream);
                SendReply("226 Transfer complete");
            } else if (verb == "XFIL") {
                int fd = ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) throw Exception("cannot open " + arg);
                try {
                    SendData(fd);
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                ::close(fd);
                SendReply("226 Transfer complete");
            } else {
                TSignallingStream stream("0123456789", FSignal);
                stream.Seek(0, TSeekOrigin::End);
                ReceiveData(stream, arg == "append");
                SendReply("226 " + stream.Data());
            }
        } catch (const Exception& error) {
            TransferFailed(error);
        }
    }

    TFirstBytes& FSignal;
};

class DataConnection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(client.Login("bob", "pw"), "230 User bob logged in successfully **");
    }

    std::string PortCommand(const TRawListener& listener) { return "PORT " + listener.PortArgument(); }

    // XSND text over an active connection to listener, replies checked.
    void ExpectActiveSend(TRawListener& listener, const std::string& text, const std::string& type = "binary") {
        client.SendLine("XSND " + text);
        EXPECT_EQ(client.Reply(), "150 Opening " + type + " data connection");
        EXPECT_EQ(listener.Accept().ReadAll(), text);
        EXPECT_EQ(client.Reply(), "226 Transfer complete");
    }

    TFirstBytes firstBytes;
    TTestHost host{[this](TSessionHost& h) { return std::make_unique<TTransferSession>(h, firstBytes); }};
    // The account exists before the client connects (the users file is read
    // at connect time).
    std::filesystem::path home = host.AddAccountWithHome("bob", "pw");
    TRawClient client{host.Port()};
};

TEST_F(DataConnection, RepresentationCommands) {
    struct TCase {
        const char* line;
        const char* reply;
    };
    const TCase cases[] = {
        {"TYPE A", "200 Type set to ASCII"},
        {"TYPE a", "200 Type set to ASCII"},
        {"TYPE A N", "200 Type set to ASCII"},
        {"TYPE I", "200 Type set to Image (binary)"},
        {"TYPE i", "200 Type set to Image (binary)"},
        {"TYPE Image", "200 Type set to Image (binary)"},
        {"TYPE L 8", "200 Type set to L (byte size 8)"},
        {"TYPE L", "200 Type set to L (byte size 8)"},
        {"TYPE l 8", "200 Type set to L (byte size 8)"},
        {"TYPE L 7", "504 Byte size must be 8"},
        {"TYPE E", "501 Syntax error in parameters or arguments"},
        {"TYPE", "501 Syntax error in parameters or arguments"},
        {"MODE S", "200 MODE command OK"},
        {"MODE s", "200 MODE command OK"},
        {"MODE B", "504 Command not implemented for that parameter"},
        {"MODE C", "504 Command not implemented for that parameter"},
        {"MODE X", "501 Syntax error in parameters or arguments"},
        {"MODE", "501 Syntax error in parameters or arguments"},
        {"STRU F", "200 STRU command OK"},
        {"STRU R", "504 Command not implemented for that parameter"},
        {"STRU P", "504 Command not implemented for that parameter"},
        {"STRU X", "501 Syntax error in parameters or arguments"},
        {"ABOR", "226 Abort command successful"},
    };
    for (const TCase& c : cases) EXPECT_EQ(client.Command(c.line), c.reply) << c.line;
}

TEST_F(DataConnection, TypeDecidesTheOpeningReply) {
    TRawListener listener;
    ASSERT_EQ(client.Command(PortCommand(listener)), "200 Port command successful");
    client.Command("TYPE L 7");  // refused: stays binary
    ExpectActiveSend(listener, "x");
    client.Command("TYPE A");
    ExpectActiveSend(listener, "y", "ASCII");
}

TEST_F(DataConnection, ActiveTransferGoesToThePortOfTheLastGoodPort) {
    TRawListener good;
    TRawListener other;
    ASSERT_EQ(client.Command(PortCommand(good)), "200 Port command successful");
    const std::vector<std::string> badLines = {
          "PORT 127,0,0,1," + std::to_string(other.Port() >> 8),  // five numbers
          "PORT 127,0,0,1,x," + std::to_string(other.Port() & 0xFF), "PORT 127,0,0,-1,1,1", "PORT",
          "PORT 127,0,0,2," + std::to_string(other.Port() >> 8) + "," + std::to_string(other.Port() & 0xFF),
          "PORT 10,0,0,1,0,21"};
    for (const std::string& bad : badLines)
        EXPECT_EQ(client.Command(bad), "501 Syntax error in parameters or arguments") << bad;
    ExpectActiveSend(good, "hello");
}

TEST_F(DataConnection, ActiveConnectFailureIsAnAbortedTransfer) {
    int closedPort;
    {
        TRawListener gone;
        closedPort = gone.Port();
    }
    ASSERT_EQ(client.Command("PORT 127,0,0,1," + std::to_string(closedPort >> 8) + "," +
                             std::to_string(closedPort & 0xFF)),
              "200 Port command successful");
    client.SendLine("XSND x");
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(client.Reply(), "426 File transfer aborted. [10061] Connection refused");
    EXPECT_EQ(client.Command("PWD"), "257 \"/\" is working directory");
}

TEST_F(DataConnection, PassiveTransferWaitsForTheClient) {
    std::string pasv = client.Command("PASV");
    std::string address;
    int port = 0;
    ASSERT_TRUE(ParsePassiveReply(pasv, address, port)) << pasv;
    // The command comes before the client connects.
    client.SendLine("XSND first");
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    TRawSocket data(address, port);
    EXPECT_EQ(data.ReadAll(), "first");
    EXPECT_EQ(client.Reply(), "226 Transfer complete");
}

TEST_F(DataConnection, PassiveThenActive) {
    TRawListener active;
    ASSERT_EQ(client.Command(PortCommand(active)), "200 Port command successful");
    std::string reply;
    TRawSocket data = client.OpenPassive(&reply);
    EXPECT_EQ(reply.substr(0, 37), "227 Entering passive mode (127,0,0,1,") << reply;
    ASSERT_TRUE(data.IsOpen());
    client.SendLine("XSND over passive");
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(data.ReadAll(), "over passive");
    EXPECT_EQ(client.Reply(), "226 Transfer complete");
    // One transfer per PASV: the next one is active again.
    ExpectActiveSend(active, "over active");
}

TEST_F(DataConnection, PassiveDataConnectionOnlyFromTheClientsAddress) {
    std::string pasv = client.Command("PASV");
    std::string hostAddress;
    int port = 0;
    ASSERT_TRUE(ParsePassiveReply(pasv, hostAddress, port)) << pasv;
    TRawSocket intruder(hostAddress, port, "127.0.0.2");
    ASSERT_TRUE(intruder.IsOpen());
    client.SendLine("XSND secret data");
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(client.Reply(),
              "426 File transfer aborted. Data connection from 127.0.0.2 refused: not the client's address");
    EXPECT_EQ(intruder.ReadAll(), "");
}

TEST_F(DataConnection, PassiveWithPortRangeAndRouterAddress) {
    TRawListener probe;  // a port the system gave out, above 32767 on Linux
    const int busy = probe.Port();
    int free;
    {
        TRawListener released;
        free = released.Port();
    }
    host.Registry().SetUsePortRanges(true);

    host.Registry().SetPortLo(static_cast<int16_t>(busy));
    host.Registry().SetPortHi(static_cast<int16_t>(busy));
    EXPECT_EQ(client.Command("PASV"), "500 All data ports are busy");
    client.SendLine("XSND x");  // passive mode is off: active without PORT fails
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(client.Reply().substr(0, 27), "426 File transfer aborted. ");

    host.Registry().SetPortLo(static_cast<int16_t>(free));
    host.Registry().SetPortHi(static_cast<int16_t>(free));
    std::string expected =
        "227 Entering passive mode (127,0,0,1," + std::to_string(free >> 8) + "," + std::to_string(free & 0xFF) + ")";
    EXPECT_EQ(client.Command("PASV"), expected);

    host.Registry().SetRouterAddress("192.0.2.7");
    EXPECT_EQ(client.Command("PASV"), "227 Entering passive mode (192,0,2,7," + std::to_string(free >> 8) + "," +
                                          std::to_string(free & 0xFF) + ")");
    host.Registry().SetUsePortRanges(false);  // the router address goes with the range only
    std::string plain = client.Command("PASV");
    EXPECT_EQ(plain.substr(0, 37), "227 Entering passive mode (127,0,0,1,") << plain;
}

TEST_F(DataConnection, PassiveOnly) {
    host.Registry().SetPassiveOnly(true);
    EXPECT_EQ(client.Command("PORT 127,0,0,1,4,1"), "500 This server accepts only passive connections");
    EXPECT_EQ(client.Command("XSND x"), "425 This server accepts only passive connections");
    TRawSocket data = client.OpenPassive();
    ASSERT_TRUE(data.IsOpen());
    client.SendLine("XSND x");
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(data.ReadAll(), "x");
    EXPECT_EQ(client.Reply(), "226 Transfer complete");

    TRawClient before(host.Port());
    before.Reply();
    EXPECT_EQ(before.Command("PORT 127,0,0,1,4,1"), "500 This server accepts only passive connections");
}

TEST_F(DataConnection, ReceivePositions) {
    struct TCase {
        const char* rest;  // nullptr: none
        const char* mode;
        std::string result;
    };
    const TCase cases[] = {
        {nullptr, "", "226 abc3456789"},
        {nullptr, "append", "226 0123456789abc"},
        {"4", "append", "226 0123abc789"},
        {"10", "", "226 0123456789abc"},
    };
    for (const TCase& c : cases) {
        if (c.rest) {
            EXPECT_EQ(client.Command(std::string("XRST ") + c.rest), "350 ok");
        }
        TRawSocket data = client.OpenPassive();
        client.SendLine(std::string("XRCV ") + c.mode);
        EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
        data.Send("abc");
        data.Close();
        EXPECT_EQ(client.Reply(), c.result) << (c.rest ? c.rest : "-") << " " << c.mode;
    }
}

TEST_F(DataConnection, FileFromARestartOffsetBeyondFourGigabytes) {
    std::filesystem::path file = host.MakeFolder("big") / "sparse.bin";
    const int64_t offset = int64_t{5} << 30;
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "tail", 4, offset), 4);
        ::close(fd);
    }
    EXPECT_EQ(client.Command("XRST " + std::to_string(offset)), "350 ok");
    TRawSocket data = client.OpenPassive();
    client.SendLine("XFIL " + file.string());
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(data.ReadAll(), "tail");
    EXPECT_EQ(client.Reply(), "226 Transfer complete");
    // The offset was used once.
    TRawSocket again = client.OpenPassive();
    client.SendLine("XSND whole");
    EXPECT_EQ(client.Reply(), "150 Opening binary data connection");
    EXPECT_EQ(again.ReadAll(), "whole");
    EXPECT_EQ(client.Reply(), "226 Transfer complete");
}

TEST_F(DataConnection, UrgentAbortCancelsARunningTransfer) {
    TRawSocket data = client.OpenPassive();
    client.SendLine("XRCV");
    ASSERT_EQ(client.Reply(), "150 Opening binary data connection");
    data.Send("partial");
    ASSERT_TRUE(firstBytes.Wait());
    client.SendUrgent("ABOR");
    EXPECT_EQ(client.Reply(), "226 Abort command successful. Closing data connection");
    EXPECT_EQ(client.Reply(), "426 File transfer aborted. Operation has been canceled");
    EXPECT_TRUE(data.WaitClosed());
    EXPECT_EQ(client.Command("PWD"), "257 \"/\" is working directory");
}

TEST_F(DataConnection, UrgentAbortWithoutATransferIsAnOrdinaryAbor) {
    client.SendUrgent("ABOR");
    EXPECT_EQ(client.Reply(), "226 Abort command successful");
    EXPECT_EQ(client.Command("NOOP ABOR"), "226 Abort command successful");
    EXPECT_EQ(client.Command("PWD"), "257 \"/\" is working directory");
}

TEST_F(DataConnection, ActiveConnectTimeOutEndsTheSessionWithoutReply) {
    client.SendLine("XTMO");
    EXPECT_EQ(client.Reply(), "");
    EXPECT_TRUE(client.Control().Closed());
    EXPECT_TRUE(host.WaitForLog("(     1) Timeout when connecting to the Client"));
}

TEST_F(DataConnection, HostDisconnectEndsAPassiveWait) {
    ASSERT_EQ(client.Command("PASV").substr(0, 27), "227 Entering passive mode (");
    client.SendLine("XSND never");
    ASSERT_EQ(client.Reply(), "150 Opening binary data connection");
    host.DisconnectAll();  // well before the data connection's 60 seconds
    EXPECT_TRUE(client.WaitClosed(20000));
    EXPECT_TRUE(host.WaitForSessionCount(0));
}

TEST_F(DataConnection, QuitAndReinCloseThePassiveListener) {
    for (const char* line : {"REIN", "QUIT"}) {
        std::string pasv = client.Command("PASV");
        std::string address;
        int port = 0;
        ASSERT_TRUE(ParsePassiveReply(pasv, address, port)) << pasv;
        client.Command(line);
        EXPECT_FALSE(TRawSocket(address, port).IsOpen()) << line;
        if (std::string(line) == "REIN") {
            client.Command("USER bob");
            ASSERT_EQ(client.Command("PASS pw"), "230 User bob logged in successfully **");
        }
    }
}

}  // namespace
}  // namespace pellorin::test
