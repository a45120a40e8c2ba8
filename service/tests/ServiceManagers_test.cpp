// The real pellorinnt under its service managers: registered, started,
// watched, stopped and removed by the built-in supervisor, and telling
// systemd (a notification socket of the test's own) that it is ready and
// that it stops.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "core/ftp/tests/RawClient.h"
#include "service/ServiceUtils.h"
#include "service/platform/Fd.h"
#include "service/platform/RunFolder.h"
#include "service/tests/NtTestSupport.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;
using test::TProgramFolder;
using test::TRawClient;
using test::TServiceProcess;

constexpr auto EventWait = std::chrono::milliseconds(test::kEventWaitMs);

// The first line of the file that contains text, without the time stamp; ""
// when none does.
std::string LineOf(const std::string& fileText, const std::string& text) {
    size_t found = fileText.find(text);
    if (found == std::string::npos) return "";
    size_t start = fileText.rfind(" - ", found);
    size_t end = fileText.find("\r\n", found);
    return fileText.substr(start + 3, end - start - 3);
}

class SupervisedServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.SetProgramPathSetting(folder.Path().string());
        env.Settings().SetLogToFile(true);
        env.Settings().SetFTPPort(0);  // the start line names the port
    }
    void TearDown() override {
        // Leave no service behind, whatever failed.
        TServiceRunFiles files(ServiceName);
        if (pid_t pid = files.Pid(); pid > 1 && files.Locked()) kill(-pid, SIGKILL);
    }

    test::TServiceTestEnvironment env;
    TProgramFolder folder;
};

TEST_F(SupervisedServiceTest, RegistersStartsRunsStopsAndUnregistersTheRealProgram) {
    InstallService(ServiceName, ServiceDisplayName, test::ServiceProgramFile(), true);
    EXPECT_TRUE(IsServiceInstalled(ServiceName));
    EXPECT_FALSE(IsServiceRunning(ServiceName));

    RunService(ServiceName);
    ASSERT_TRUE(WaitForServiceState(ServiceName, TServiceState::Running, EventWait)) << folder.LogFileText();
    EXPECT_TRUE(IsServiceRunning(ServiceName));
    const int port = test::PortOfStartLine(LineOf(folder.LogFileText(), "FTP Server started. Listening on port "));
    ASSERT_GT(port, 0) << folder.LogFileText();
    {
        TRawClient client(port);
        EXPECT_EQ(client.Reply().substr(0, 4), "220 ");
        EXPECT_EQ(client.Command("QUIT"), "221 Aba he");
    }

    StopService(ServiceName);
    EXPECT_FALSE(WaitForServiceStop(ServiceName, EventWait));  // stopped without being killed
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    EXPECT_FALSE(IsServiceRunning(ServiceName));
    const std::string logText = folder.LogFileText();
    EXPECT_EQ(LineOf(logText, "Requested FTP connection"), "Requested FTP connection from 127.0.0.1 ID=1");
    EXPECT_EQ(LineOf(logText, "FTP Server stopped"), "FTP Server stopped");

    UninstallService(ServiceName);
    EXPECT_FALSE(IsServiceInstalled(ServiceName));
}

TEST_F(SupervisedServiceTest, AFailedStartEndsInTheStateStopped) {
    test::TTakenPort taken("0.0.0.0");
    env.Settings().SetFTPPort(static_cast<int16_t>(taken.Port()));
    InstallService(ServiceName, ServiceDisplayName, test::ServiceProgramFile(), true);
    RunService(ServiceName);
    EXPECT_FALSE(WaitForServiceState(ServiceName, TServiceState::Running, EventWait));
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    EXPECT_EQ(LineOf(folder.LogFileText(), "Error starting server"),
              "Error starting server: [10048] Address already in use");
    UninstallService(ServiceName);
}

// A notification socket as systemd keeps one.
class TNotifyListener {
public:
    TNotifyListener() : FFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        FAddress = "@pellorinnt-notify-test-" + std::to_string(getpid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, FAddress.data() + 1, FAddress.size() - 1);
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + FAddress.size());
        EXPECT_EQ(bind(FFd.Get(), reinterpret_cast<sockaddr*>(&address), length), 0) << strerror(errno);
    }
    std::string Variable() const { return "NOTIFY_SOCKET=" + FAddress; }

    // Waits for a datagram with text in it; false when none came in time.
    bool WaitFor(const std::string& text, int timeoutMs = test::kEventWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{FFd.Get(), POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1) return false;
            char buffer[512];
            ssize_t n = recv(FFd.Get(), buffer, sizeof buffer, 0);
            if (n > 0) FReceived.push_back(std::string(buffer, static_cast<size_t>(n)));
            if (n > 0 && FReceived.back().find(text) != std::string::npos) return true;
        }
    }
    const std::vector<std::string>& Received() const { return FReceived; }

private:
    TFd FFd;
    std::string FAddress;
    std::vector<std::string> FReceived;
};

TEST(SystemdService, TellsReadyAfterTheStartAndStoppingOnTheStop) {
    test::TServiceTestEnvironment env;
    TProgramFolder folder;
    TNotifyListener systemd;
    TServiceProcess service({"--program-path", folder.Path().string(), "--port", "0"}, {systemd.Variable()});
    ASSERT_TRUE(systemd.WaitFor("READY=1")) << service.Stderr();
    service.Signal(SIGTERM);
    EXPECT_TRUE(systemd.WaitFor("STOPPING=1"));
    EXPECT_EQ(service.Wait(), 0);
    // Not in the foreground: nothing on standard output.
    EXPECT_TRUE(service.Lines().empty());
}

TEST(SystemdService, AFailedStartIsNeverReady) {
    test::TServiceTestEnvironment env;
    TProgramFolder folder;
    env.Settings().SetLogToFile(true);
    test::TTakenPort taken("0.0.0.0");
    TNotifyListener systemd;
    TServiceProcess service({"--program-path", folder.Path().string(), "--port", std::to_string(taken.Port())},
                            {systemd.Variable()});
    EXPECT_EQ(service.Wait(), 1);
    EXPECT_FALSE(systemd.WaitFor("READY=1", 0));
    EXPECT_NE(folder.LogFileText().find("Error starting server: [10048] Address already in use"), std::string::npos);
}

}  // namespace
}  // namespace pellorin
