// The notification datagrams for systemd, received on a socket of the test's own.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "service/ServiceStateReporter.h"
#include "service/platform/Fd.h"
#include "service/platform/NotifySocket.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin {
namespace {

// A datagram socket bound to a path or (with "@") an abstract name.
class TReceiver {
public:
    explicit TReceiver(const std::string& address) : FFd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::memcpy(sa.sun_path, address.data(), address.size());
        if (address[0] == '@') sa.sun_path[0] = '\0';
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        EXPECT_EQ(bind(FFd.Get(), reinterpret_cast<sockaddr*>(&sa), length), 0) << strerror(errno);
    }

    // The next datagram; "" when none is waiting.
    std::string Next() {
        char buffer[512];
        ssize_t n = recv(FFd.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
    }

private:
    TFd FFd;
};

std::string AbstractName() { return "@pellorin-notify-test-" + std::to_string(getpid()); }

TEST(NotifySocket, SendsToPathsAndAbstractNames) {
    test::TServiceTestFolder folder;
    const std::string path = folder.Path() + "/notify";
    TReceiver byPath(path), abstract(AbstractName());
    EXPECT_TRUE(SendNotifyMessage(path, "READY=1"));
    EXPECT_TRUE(SendNotifyMessage(AbstractName(), "STATUS=running"));
    EXPECT_EQ(byPath.Next(), "READY=1");
    EXPECT_EQ(abstract.Next(), "STATUS=running");
}

TEST(NotifySocket, UnusableAddressesAreNoError) {
    for (const char* address : {"", "@", "relative/socket", "/nonexistent/notify"})
        EXPECT_FALSE(SendNotifyMessage(address, "READY=1")) << address;
}

TEST(NotifySocket, ReporterTellsSystemdEachStateOnce) {
    TReceiver systemd(AbstractName());
    setenv(NotifySocketVariable, AbstractName().c_str(), 1);
    {
        TServiceStateReporter reporter;
        EXPECT_TRUE(reporter.UnderSystemd());
        EXPECT_FALSE(reporter.Supervised());
        EXPECT_EQ(systemd.Next(), "STATUS=start pending");
        reporter.ReportRunning();
        reporter.ReportRunning();
        EXPECT_EQ(systemd.Next(), "READY=1\nSTATUS=running");
        EXPECT_EQ(systemd.Next(), "") << "a repeated state is not sent again";
        reporter.ReportStatusText("2 connections");
        EXPECT_EQ(systemd.Next(), "STATUS=2 connections");
        reporter.ReportStopPending();
        EXPECT_EQ(systemd.Next(), "STOPPING=1\nSTATUS=stop pending");
    }
    EXPECT_EQ(systemd.Next(), "STATUS=stopped");
    unsetenv(NotifySocketVariable);
}

TEST(NotifySocket, ReporterOfAProgramRunByHandDoesNothing) {
    unsetenv(NotifySocketVariable);
    TServiceStateReporter reporter;
    EXPECT_FALSE(reporter.UnderSystemd());
    EXPECT_FALSE(reporter.Supervised());
    reporter.ReportRunning();
    EXPECT_EQ(reporter.State(), TServiceState::Running);
}

}  // namespace
}  // namespace pellorin
