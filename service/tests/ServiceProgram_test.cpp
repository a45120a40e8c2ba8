// The real pellorinnt in the foreground: start, stop, listeners, the log
// file, connection numbers, the users file and the connection limit.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/ftp/tests/RawClient.h"
#include "core/inet/VersionInfo.h"
#include "service/tests/NtTestSupport.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::TProgramFolder;
using test::TRawClient;
using test::TServiceProcess;

constexpr const char* kStopped = "FTP Server stopped";
constexpr const char* kUnusableUsersFile =
    "Existing file, containing user information is not compatible with current version.";

class ServiceProgramTest : public ::testing::Test {
protected:
    std::vector<std::string> Args(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"--foreground", "--program-path", folder.Path().string()};
        if (std::find(more.begin(), more.end(), "--port") == more.end()) args.insert(args.end(), {"--port", "0"});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Logs on, quits and waits until the service has seen the end.
    std::string LoginAndQuit(TServiceProcess& service, int port, const std::string& user, const std::string& password,
                             int id) {
        TRawClient client(port);
        std::string reply = client.Login(user, password);
        client.Command("QUIT");
        EXPECT_NE(service.WaitForLine("ended. ID=" + std::to_string(id)), "");
        return reply;
    }

    test::TServiceTestEnvironment env;
    TProgramFolder folder;
};

TEST_F(ServiceProgramTest, StartsGreetsAndStopsCleanlyOnEachStopSignal) {
    TmsVersionInfo version;
    version.Read(test::ServiceProgramFile());
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TServiceProcess service(Args());
        const int port = service.WaitForPort();
        ASSERT_GT(port, 0) << service.Stderr();
        EXPECT_EQ(service.Lines().front(), "FTP Server started. Listening on port " + std::to_string(port));

        TRawClient client(port);
        EXPECT_EQ(client.Reply(), "220 " + VersionText(version));
        EXPECT_EQ(VersionText(version).rfind("Kestrova FTP Server, Version ", 0), 0u);

        service.Signal(signal);
        EXPECT_EQ(service.Wait(), 0);
        // The live session is ended before the program ends.
        const std::vector<std::string> lines = service.Lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[1], "Requested FTP connection from 127.0.0.1 ID=1");
        EXPECT_EQ(lines[2], kStopped);
        EXPECT_EQ(lines.back(), "FTP connection with 127.0.0.1 ended. ID=1");
        EXPECT_TRUE(client.WaitClosed());
    }
    // "Log to File" is off by default: nothing is written.
    EXPECT_TRUE(fs::is_empty(folder.LogFolder()));
}

TEST_F(ServiceProgramTest, TwoIPHomesListenInOrderAndStopInReverse) {
    env.Settings().SetIPHomes({"127.0.0.1", "127.0.0.2"});
    env.Settings().SetLogToFile(true);
    TServiceProcess service(Args());
    const std::string first = service.WaitForLine("Listening on 127.0.0.1:");
    const std::string second = service.WaitForLine("Listening on 127.0.0.2:");
    ASSERT_NE(second, "") << service.Stderr();
    const int firstPort = test::PortOfStartLine(first), secondPort = test::PortOfStartLine(second);

    EXPECT_EQ(TRawClient(firstPort, "", "127.0.0.1").Reply().substr(0, 4), "220 ");
    EXPECT_EQ(TRawClient(secondPort, "", "127.0.0.2").Reply().substr(0, 4), "220 ");
    ASSERT_NE(service.WaitForLine("ended. ID=1"), "");
    ASSERT_NE(service.WaitForLine("ended. ID=2"), "");
    EXPECT_EQ(service.Stop(), 0);

    const std::vector<std::string> lines = service.Lines();
    const std::vector<std::string> start{lines[0], lines[1]};
    const std::vector<std::string> stop{lines[lines.size() - 2], lines.back()};
    EXPECT_EQ(start, (std::vector<std::string>{"FTP Server started. Listening on 127.0.0.1:" + std::to_string(firstPort),
                                               "FTP Server started. Listening on 127.0.0.2:" + std::to_string(secondPort)}));
    EXPECT_EQ(stop, (std::vector<std::string>{"FTP Server on 127.0.0.2:" + std::to_string(secondPort) + " stopped",
                                              "FTP Server on 127.0.0.1:" + std::to_string(firstPort) + " stopped"}));

    // The file holds the same lines: short date, long time, " - ", text, CR LF.
    std::string expected;
    for (const std::string& line : service.RawLines()) expected += line + "\r\n";
    EXPECT_EQ(folder.LogFileText(), expected);
    EXPECT_TRUE(std::regex_match(service.RawLines().front(),
                                 std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d - FTP Server started\..*)")));
}

TEST_F(ServiceProgramTest, APortInUseFailsTheStart) {
    env.Settings().SetLogToFile(true);
    test::TTakenPort taken("0.0.0.0");
    TServiceProcess service(Args({"--port", std::to_string(taken.Port())}));
    EXPECT_EQ(service.Wait(), 1);
    const std::vector<std::string> expected{"Error starting server: [10048] Address already in use"};
    EXPECT_EQ(service.Lines(), expected);
    EXPECT_NE(folder.LogFileText().find(" - Error starting server: [10048] Address already in use\r\n"),
              std::string::npos);
}

TEST_F(ServiceProgramTest, ConnectionsCountFromOneAndSeeTheUsersFileAsItIsNow) {
    folder.WriteUsers({folder.Account("alice", "wonder")});
    TServiceProcess service(Args());
    const int port = service.WaitForPort();
    EXPECT_EQ(LoginAndQuit(service, port, "alice", "wonder", 1).substr(0, 4), "230 ");

    // Changed while the service runs: the next connection sees it.
    folder.WriteUsers({folder.Account("bob", "builder")});
    EXPECT_EQ(LoginAndQuit(service, port, "bob", "builder", 2).substr(0, 4), "230 ");
    EXPECT_EQ(LoginAndQuit(service, port, "alice", "wonder", 3).substr(0, 4), "530 ");
    EXPECT_EQ(service.Stop(), 0);

    std::vector<std::string> connectionLines;
    for (const std::string& line : service.Lines())
        if (line.find("FTP connection") != std::string::npos) connectionLines.push_back(line);
    std::vector<std::string> expected;
    for (int id = 1; id <= 3; ++id) {
        expected.push_back("Requested FTP connection from 127.0.0.1 ID=" + std::to_string(id));
        expected.push_back("FTP connection with 127.0.0.1 ended. ID=" + std::to_string(id));
    }
    EXPECT_EQ(connectionLines, expected);
}

TEST_F(ServiceProgramTest, MaximumConnectionsHoldsInTheService) {
    env.Settings().SetMaximumConnections(1);
    TServiceProcess service(Args());
    const int port = service.WaitForPort();
    TRawClient first(port);
    EXPECT_EQ(first.Reply().substr(0, 4), "220 ");
    TRawClient second(port);
    EXPECT_EQ(second.Reply(), "410 Maximum allowed number of connections reached.  Please come back later.");
    EXPECT_TRUE(second.WaitClosed());
    first.Command("QUIT");
    ASSERT_NE(service.WaitForLine("ended. ID=1"), "");
    ASSERT_NE(service.WaitForLine("ended. ID=2"), "");
    EXPECT_EQ(TRawClient(port).Reply().substr(0, 4), "220 ");
    EXPECT_EQ(service.Stop(), 0);
}

TEST_F(ServiceProgramTest, AMissingLogFolderIsToldOnceAndNotCreated) {
    TProgramFolder bare(false);
    env.Settings().SetLogToFile(true);
    TServiceProcess service({"--foreground", "--program-path", bare.Path().string(), "--port", "0"});
    const int port = service.WaitForPort();
    EXPECT_EQ(TRawClient(port).Reply().substr(0, 4), "220 ");
    ASSERT_NE(service.WaitForLine("ended. ID=1"), "");
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_FALSE(fs::exists(bare.LogFolder()));
    const std::string errors = service.Stderr();
    const std::string told = "Cannot open log file " + bare.LogFile().string();
    EXPECT_NE(errors.find(told), std::string::npos) << errors;
    EXPECT_EQ(errors.find(told), errors.rfind(told)) << errors;
}

TEST_F(ServiceProgramTest, AnUnusableUsersFileEndsTheService) {
    test::WriteFile((folder.Path() / "users.dat").string(), std::string(1000, 'x'));
    TServiceProcess service(Args());
    const int port = service.WaitForPort();
    TRawClient client(port);
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(service.Wait(), 1);
    const std::vector<std::string> lines = service.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], kUnusableUsersFile);
    EXPECT_EQ(lines[2], kStopped);
}

TEST_F(ServiceProgramTest, ProgramPathComesFromTheSettings) {
    env.SetProgramPathSetting(folder.Path().string());
    folder.WriteUsers({folder.Account("alice", "wonder")});
    TServiceProcess service({"--foreground", "--port", "0"});
    const int port = service.WaitForPort();
    EXPECT_EQ(LoginAndQuit(service, port, "alice", "wonder", 1).substr(0, 4), "230 ");
    EXPECT_EQ(service.Stop(), 0);
}

TEST(ServiceProgramCommandLine, AWrongCommandLineIsRefused) {
    TServiceProcess service({"--port", "x"});
    EXPECT_EQ(service.Wait(), 2);
    EXPECT_NE(service.Stderr().find("usage: pellorinnt"), std::string::npos);
}

}  // namespace
}  // namespace pellorin
