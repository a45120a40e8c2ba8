// What the service tells the service manager window: a window of the test
// receives the real service's log lines and connection events in order; two
// services share one window; a window that is gone holds nothing up.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "core/ftp/tests/RawClient.h"
#include "core/ipc/NotificationBlocks.h"
#include "core/ipc/SharedMemory.h"
#include "core/ipc/tests/LoopThread.h"
#include "service/tests/NtTestSupport.h"

namespace pellorin {
namespace {

using test::TEventLog;
using test::TProgramFolder;
using test::TRawClient;
using test::TServiceProcess;

// A service manager window on a loop of its own, recording into Log.
class TTestWindow {
public:
    explicit TTestWindow(TEventLog& log) {
        FRunner.Loop.Send([&] {
            FReceiver = std::make_unique<TNotificationReceiver>(FRunner.Loop);
            log.Attach(*FReceiver);
            FReceiver->Publish(true);
        });
    }
    ~TTestWindow() { Close(); }
    uint32_t Handle() const { return FReceiver ? FReceiver->Handle() : 0; }
    void Close() {
        FRunner.Loop.Send([&] { FReceiver.reset(); });
    }

private:
    test::TLoopThread FRunner;
    std::unique_ptr<TNotificationReceiver> FReceiver;
};

std::vector<std::string> Args(const TProgramFolder& folder) {
    return {"--foreground", "--program-path", folder.Path().string(), "--port", "0"};
}

// Logs on, gives one more command and quits; waits for the end's log line.
void Session(TServiceProcess& service, int port, int id) {
    TRawClient client(port);
    EXPECT_EQ(client.Login("alice", "wonder").substr(0, 4), "230 ");
    EXPECT_EQ(client.Command("NOOP").substr(0, 4), "200 ");
    client.Command("QUIT");
    EXPECT_NE(service.WaitForLine("ended. ID=" + std::to_string(id)), "");
}

class ServiceNotifyTest : public ::testing::Test {
protected:
    void SetUp() override { folder.WriteUsers({folder.Account("alice", "wonder")}); }

    test::TServiceTestEnvironment env;
    TProgramFolder folder;
    TEventLog log;
};

TEST_F(ServiceNotifyTest, TheWindowGetsEverythingInTheOrderSent) {
    TTestWindow window(log);
    TServiceProcess service(Args(folder));
    const int port = service.WaitForPort();
    Session(service, port, 1);
    EXPECT_EQ(service.Stop(), 0);

    std::vector<std::string> events = log.Events();
    ASSERT_EQ(events.size(), 13u) << ::testing::PrintToString(events);
    // The start time is the service's long time of day.
    EXPECT_TRUE(std::regex_match(events[3], std::regex(R"(start:127\.0\.0\.1\|1\|\d\d:\d\d:\d\d)"))) << events[3];
    events[3] = "start";
    const std::vector<std::string> expected{
        "log:FTP Server started. Listening on port " + std::to_string(port),
        "started",
        "log:Requested FTP connection from 127.0.0.1 ID=1",
        "start",
        "command:1|USER",
        "command:1|PASS",
        "user:1|alice",
        "command:1|NOOP",
        "command:1|QUIT",
        "end:1",
        "log:FTP connection with 127.0.0.1 ended. ID=1",
        "log:FTP Server stopped",
        "stopped",
    };
    EXPECT_EQ(events, expected);
}

TEST_F(ServiceNotifyTest, WithoutAWindowNoBlockIsMade) {
    TServiceProcess service(Args(folder));
    Session(service, service.WaitForPort(), 1);
    EXPECT_EQ(service.Stop(), 0);
    for (const TNotifyBlock& block : NotifyBlocks) EXPECT_FALSE(env.Ipc().Has(block.Name)) << block.Name;
    EXPECT_FALSE(env.Ipc().Has(WindowHandleBlockName));
}

TEST_F(ServiceNotifyTest, TwoServicesShareTheWindowAndAWindowThatIsGoneHoldsNothingUp) {
    TTestWindow window(log);
    TServiceProcess first(Args(folder)), second(Args(folder));
    const int firstPort = first.WaitForPort(), secondPort = second.WaitForPort();
    Session(first, firstPort, 1);
    Session(second, secondPort, 1);
    ASSERT_TRUE(log.WaitFor(2 * 11));
    size_t ends = 0;
    for (const std::string& event : log.Events()) ends += event == "end:1";
    EXPECT_EQ(ends, 2u);

    // The window closes while another holder keeps "KSVFTP" with its handle:
    // every send of the services now goes to a window that is gone.
    TSharedMemory handleBlock(WindowHandleBlockName, WindowHandleBlockSize);
    const uint32_t handle = window.Handle();
    window.Close();
    std::memcpy(handleBlock.Memory(), &handle, sizeof handle);
    const size_t eventsBefore = log.Events().size();

    Session(first, firstPort, 2);
    Session(second, secondPort, 2);
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(second.Stop(), 0);
    EXPECT_EQ(log.Events().size(), eventsBefore);
    EXPECT_EQ(first.Lines().back(), "FTP Server stopped");
}

}  // namespace
}  // namespace pellorin
