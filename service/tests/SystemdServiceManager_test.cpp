// The systemd back end against a stand-in for systemctl: the unit file it
// writes, the command lines it runs, and the errors it shares with the supervisor.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "service/ServiceErrors.h"
#include "service/ServiceUtils.h"
#include "service/platform/SystemdServiceManager.h"
#include "service/platform/UnitFile.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin {
namespace {

using Argv = std::vector<std::string>;

// Keeps each unit's active state the way systemctl reports it and records
// every command line. A command named in Failures answers with that message.
class TFakeSystemctl {
public:
    TCommandResult Run(const Argv& argv) {
        Commands.push_back(argv);
        const std::string& verb = argv.at(1);
        const std::string& unit = argv.back();
        if (auto failure = Failures.find(verb); failure != Failures.end()) return {1, failure->second};
        if (verb == "start") ActiveState[unit] = StartsAs;
        if (verb == "stop" || verb == "kill") ActiveState[unit] = "inactive";
        if (verb == "is-active") {
            std::string state = ActiveState.count(unit) ? ActiveState[unit] : "inactive";
            return {state == "active" ? 0 : 3, state + "\n"};
        }
        return {0, ""};
    }

    std::vector<Argv> Commands;
    std::map<std::string, std::string> ActiveState;
    std::map<std::string, std::string> Failures;
    std::string StartsAs = "active";
};

class SystemdServiceManagerTest : public ::testing::Test {
protected:
    std::string UnitFile() const { return Folder.Path() + "/units/msFTPServerForm.service"; }

    test::TServiceTestFolder Folder;
    TFakeSystemctl Systemctl;
    TSystemdServiceManager Manager{Folder.Path() + "/units", [this](const Argv& argv) { return Systemctl.Run(argv); }};
    const std::string Unit = "msFTPServerForm.service";
};

TEST_F(SystemdServiceManagerTest, RegistersAnEnabledNotifyUnit) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/Kestrova FTP/pellorinnt", true);
    EXPECT_EQ(test::ReadFile(UnitFile()), UnitFileText("Kestrova FTP Server", "/opt/Kestrova FTP/pellorinnt"));
    EXPECT_EQ(Systemctl.Commands, (std::vector<Argv>{{"systemctl", "daemon-reload"}, {"systemctl", "enable", Unit}}));
    EXPECT_TRUE(std::filesystem::status(UnitFile()).permissions() ==
                (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                 std::filesystem::perms::group_read | std::filesystem::perms::others_read));
}

TEST_F(SystemdServiceManagerTest, DescriptionAndProgramPathChangeOnlyTheirLines) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    SetServiceDescription(Manager, ServiceName, ServiceDescription);
    SetServiceBinaryPath(Manager, ServiceName, "/opt/b/pellorinnt");
    std::string expected = SetUnitValue(UnitFileText(ServiceDisplayName, "/opt/b/pellorinnt"), "Unit", "X-Description",
                                        ServiceDescription);
    EXPECT_EQ(test::ReadFile(UnitFile()), expected);
    EXPECT_EQ(Systemctl.Commands.back(), (Argv{"systemctl", "daemon-reload"}));
}

TEST_F(SystemdServiceManagerTest, StartAndStopAreQueuedWithoutWaiting) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    Systemctl.Commands.clear();
    RunService(Manager, ServiceName);
    StopService(Manager, ServiceName);
    EXPECT_EQ(Systemctl.Commands, (std::vector<Argv>{{"systemctl", "is-active", Unit},
                                                     {"systemctl", "start", "--no-block", Unit},
                                                     {"systemctl", "is-active", Unit},
                                                     {"systemctl", "stop", "--no-block", Unit}}));
}

TEST_F(SystemdServiceManagerTest, OnlyTheActiveStateCountsAsRunning) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    const struct {
        const char* ActiveState;
        TServiceState State;
    } cases[] = {{"active", TServiceState::Running},          {"reloading", TServiceState::Running},
                 {"activating", TServiceState::StartPending}, {"deactivating", TServiceState::StopPending},
                 {"inactive", TServiceState::Stopped},        {"failed", TServiceState::Stopped}};
    for (const auto& c : cases) {
        Systemctl.ActiveState[Unit] = c.ActiveState;
        EXPECT_EQ(QueryServiceState(Manager, ServiceName), c.State) << c.ActiveState;
        EXPECT_EQ(IsServiceRunning(Manager, ServiceName), c.State == TServiceState::Running) << c.ActiveState;
    }
    Systemctl.ActiveState[Unit] = "deactivating";
    test::ExpectServiceError([&] { StopService(Manager, ServiceName); }, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
}

TEST_F(SystemdServiceManagerTest, UnregisteringDisablesAndRemovesTheUnit) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    Systemctl.Commands.clear();
    UninstallService(Manager, ServiceName);
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(Systemctl.Commands, (std::vector<Argv>{{"systemctl", "disable", Unit}, {"systemctl", "daemon-reload"}}));
    EXPECT_FALSE(IsServiceInstalled(Manager, ServiceName));
}

TEST_F(SystemdServiceManagerTest, AFailedEnableLeavesNoRegistration) {
    Systemctl.Failures["enable"] = "Failed to enable unit: Unit file is masked.\n";
    try {
        InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
        FAIL() << "installed";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), "System Error.  Code: 1359.\nAn internal error occurred.\n"
                               "systemctl enable: Failed to enable unit: Unit file is masked.");
    }
    EXPECT_FALSE(std::filesystem::exists(UnitFile()));
    EXPECT_EQ(Systemctl.Commands.back(), (Argv{"systemctl", "daemon-reload"}));
}

TEST_F(SystemdServiceManagerTest, SystemctlRefusalsBecomeTheServiceErrors) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    Systemctl.Failures["start"] = "Failed to start msFTPServerForm.service: Access denied\n";
    test::ExpectServiceError([&] { RunService(Manager, ServiceName); }, ERROR_ACCESS_DENIED);
    Systemctl.Failures["start"] = "Failed to start msFTPServerForm.service: Unit msFTPServerForm.service not found.\n";
    test::ExpectServiceError([&] { RunService(Manager, ServiceName); }, ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(SystemdServiceManagerTest, AServiceThatDoesNotStopInTimeIsKilled) {
    InstallService(Manager, ServiceName, ServiceDisplayName, "/opt/a/pellorinnt", true);
    Systemctl.ActiveState[Unit] = "deactivating";
    EXPECT_TRUE(Manager.WaitForStop(ServiceName, std::chrono::milliseconds(0)));
    EXPECT_EQ(Systemctl.Commands.back(), (Argv{"systemctl", "is-active", Unit}));
    EXPECT_EQ(Systemctl.Commands.end()[-2], (Argv{"systemctl", "kill", "--signal=SIGKILL", Unit}));
    Systemctl.ActiveState[Unit] = "inactive";
    EXPECT_FALSE(Manager.WaitForStop(ServiceName, std::chrono::milliseconds(0)));
}

TEST_F(SystemdServiceManagerTest, SameErrorsAsTheSupervisor) {
    test::ExpectCommonServiceErrors(Manager, "/opt/a/pellorinnt", [&] { RunService(Manager, ServiceName); });
}

}  // namespace
}  // namespace pellorin
