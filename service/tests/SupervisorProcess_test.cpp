// Real service processes started, watched and stopped by the supervisor.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>

#include "core/base/StrUtils.h"
#include "core/config/Registry.h"
#include "service/ServiceErrors.h"
#include "service/ServiceUtils.h"
#include "service/platform/RunFolder.h"
#include "service/platform/ServiceManager.h"
#include "service/platform/SupervisorServiceManager.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;

// Long enough for a loaded machine; the waits end as soon as the state is there.
constexpr auto EventWait = 60s;

class SupervisorProcessTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Leave no test service behind, whatever failed.
        TServiceRunFiles files(ServiceName);
        if (pid_t pid = files.Pid(); pid > 1 && files.Locked()) kill(-pid, SIGKILL);
    }

    // Registers the test service with arguments after its quoted path, as a
    // person editing the registration could.
    void Register(const std::string& arguments = "") {
        InstallService(ServiceName, ServiceDisplayName, TEST_SERVICE, true);
        if (arguments.empty()) return;
        TRegistry registry(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey(std::string(ServicesKey) + ServiceName, false));
        registry.WriteString("ImagePath", "\"" TEST_SERVICE "\" " + arguments);
    }

    void StartAndWaitRunning() {
        RunService(ServiceName);
        ASSERT_TRUE(WaitForServiceState(ServiceName, TServiceState::Running, EventWait));
    }

    // "name=value" lines of the record the test service wrote.
    std::map<std::string, std::string> Record() {
        std::map<std::string, std::string> facts;
        std::string text = test::ReadFile(RecordFile);
        for (size_t pos = 0, end; pos < text.size(); pos = end + 1) {
            end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            size_t eq = line.find('=');
            facts[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return facts;
    }

    test::TServiceTestFolder Folder;
    const std::string RecordFile = Folder.Path() + "/record";
    const TServiceRunFiles Files{ServiceName};
};

TEST_F(SupervisorProcessTest, StartsTheProgramDetachedAndStopsIt) {
    Register("--record " + RecordFile);
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    StartAndWaitRunning();
    EXPECT_TRUE(IsServiceRunning(ServiceName));
    EXPECT_EQ(test::ReadFile(Files.StatusFile()), "running\n");

    auto facts = Record();
    EXPECT_EQ(facts["pid"], std::to_string(Files.Pid()));
    EXPECT_EQ(facts["session leader"], "1");
    EXPECT_EQ(facts["cwd"], "/");
    EXPECT_EQ(facts["umask"], "18");
    EXPECT_EQ(facts["term blocked"], "0");
    EXPECT_EQ(facts["fd0"], "/dev/null");
    EXPECT_EQ(facts["fd2"], "/dev/null");
    EXPECT_EQ(facts["fd3"], Files.PidFile());
    EXPECT_EQ(facts["open fds"], "0 1 2 3") << "nothing else of the caller is inherited";
    EXPECT_EQ(facts["env PATH"], "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    EXPECT_EQ(facts["env PELLORIN_SERVICE_NAME"], "msFTPServerForm");
    EXPECT_EQ(facts["env PELLORIN_REGISTRY_DIR"], Folder.Path());
    EXPECT_EQ(facts.count("env HOME"), 0u) << "the caller's environment stays behind";

    test::ExpectServiceError([] { RunService(ServiceName); }, ERROR_SERVICE_ALREADY_RUNNING);
    StopService(ServiceName);
    EXPECT_FALSE(IsServiceRunning(ServiceName));
    EXPECT_FALSE(WaitForServiceStop(ServiceName, EventWait)) << "it stops on its own";
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    EXPECT_EQ(test::ReadFile(Files.StatusFile()), "stopped\n");
    EXPECT_EQ(access(Files.PidFile().c_str(), F_OK), -1);
    test::ExpectServiceError([] { StopService(ServiceName); }, ERROR_SERVICE_NOT_ACTIVE);

    StartAndWaitRunning();  // and again
    StopService(ServiceName);
    EXPECT_FALSE(WaitForServiceStop(ServiceName, EventWait));
}

TEST_F(SupervisorProcessTest, SameErrorsAsSystemd) {
    auto manager = OpenServiceManager();
    test::ExpectCommonServiceErrors(*manager, TEST_SERVICE, [this] { StartAndWaitRunning(); });
    StopService(ServiceName);
    WaitForServiceStop(ServiceName, EventWait);
}

TEST_F(SupervisorProcessTest, RemovedWhileRunningGoesWhenItStops) {
    Register();
    StartAndWaitRunning();
    UninstallService(ServiceName);
    EXPECT_TRUE(IsServiceInstalled(ServiceName));
    EXPECT_TRUE(IsServiceRunning(ServiceName));
    for (auto operation : {+[] { UninstallService(ServiceName); }, +[] { SetServiceDescription(ServiceName, "x"); },
                           +[] { InstallService(ServiceName, ServiceDisplayName, TEST_SERVICE, true); }})
        test::ExpectServiceError(operation, ERROR_SERVICE_MARKED_FOR_DELETE);
    StopService(ServiceName);
    EXPECT_FALSE(WaitForServiceStop(ServiceName, EventWait));
    EXPECT_FALSE(IsServiceInstalled(ServiceName));
    EXPECT_FALSE(TRegistry(HKEY_LOCAL_MACHINE).KeyExists(std::string(ServicesKey) + ServiceName));
}

TEST_F(SupervisorProcessTest, AServiceThatIgnoresTheStopIsKilledAfterTheGracePeriod) {
    Register("--ignore-term");
    StartAndWaitRunning();
    StopService(ServiceName);
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::StopPending);
    test::ExpectServiceError([] { StopService(ServiceName); }, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_TRUE(WaitForServiceStop(ServiceName, 100ms));
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    EXPECT_EQ(test::ReadFile(Files.StatusFile()), "stopped\n");
}

TEST_F(SupervisorProcessTest, AServiceThatFailsToStartEndsStopped) {
    Register("--fail-start");
    RunService(ServiceName);
    EXPECT_FALSE(WaitForServiceState(ServiceName, TServiceState::Running, EventWait));
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
}

TEST_F(SupervisorProcessTest, AKilledServiceCountsAsStoppedWhateverItLastReported) {
    Register();
    StartAndWaitRunning();
    TRunFolderWatch watch(Files.Folder());
    ASSERT_EQ(kill(Files.Pid(), SIGKILL), 0);
    while (Files.Locked()) ASSERT_TRUE(watch.Wait(std::chrono::steady_clock::now() + EventWait));
    EXPECT_EQ(test::ReadFile(Files.StatusFile()), "running\n");
    EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    StartAndWaitRunning();  // a new start needs no cleaning up
    StopService(ServiceName);
    EXPECT_FALSE(WaitForServiceStop(ServiceName, EventWait));
}

TEST_F(SupervisorProcessTest, ProgramsThatCannotRunAreReportedAndLeaveItStopped) {
    const std::string notExecutable = Folder.Path() + "/not-executable";
    const std::string noProgram = Folder.Path() + "/no-program";
    test::WriteText(notExecutable, "#!/bin/sh\n", 0644);
    test::WriteText(noProgram, "\x01\x02 not a program\n", 0755);
    const struct {
        std::string Program;
        int Code;
    } cases[] = {{Folder.Path() + "/missing", ERROR_FILE_NOT_FOUND},
                 {notExecutable, ERROR_ACCESS_DENIED},
                 {noProgram, ERROR_BAD_EXE_FORMAT}};
    InstallService(ServiceName, ServiceDisplayName, TEST_SERVICE, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program);
        SetServiceBinaryPath(ServiceName, c.Program);
        test::ExpectServiceError([] { RunService(ServiceName); }, c.Code);
        EXPECT_EQ(QueryServiceState(ServiceName), TServiceState::Stopped);
    }
}

}  // namespace
}  // namespace pellorin
