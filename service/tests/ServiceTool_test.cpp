// pellorinsvc driven as an administrator would, over the supervisor.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>

#include "core/config/Registry.h"
#include "service/ServiceTool.h"
#include "service/ServiceUtils.h"
#include "service/platform/RunFolder.h"
#include "service/platform/SupervisorServiceManager.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin {
namespace {

struct TToolRun {
    int Exit;
    std::string Out;
    std::string Err;
};

class ServiceToolTest : public ::testing::Test {
protected:
    void TearDown() override {
        TServiceRunFiles files(ServiceName);
        if (pid_t pid = files.Pid(); pid > 1 && files.Locked()) kill(-pid, SIGKILL);
    }

    TToolRun Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        int exit = RunServiceTool(args, out, err, {Folder.Path()});
        return {exit, out.str(), err.str()};
    }

    void ExpectRun(std::vector<std::string> args, int exit, const std::string& out, const std::string& err = "") {
        TToolRun run = Run(args);
        EXPECT_EQ(run.Exit, exit) << args[0];
        EXPECT_EQ(run.Out, out) << args[0];
        EXPECT_EQ(run.Err, err) << args[0];
    }

    test::TServiceTestFolder Folder;
};

TEST_F(ServiceToolTest, RegisterStartStopUnregister) {
    ExpectRun({"status"}, 4, "Service is not registered\n");
    ExpectRun({"register", TEST_SERVICE}, 0, "Service has been successfully registered\n");
    TRegistry key(HKEY_LOCAL_MACHINE, TRegAccess::Read);
    ASSERT_TRUE(key.OpenKeyReadOnly(std::string(ServicesKey) + ServiceName));
    EXPECT_EQ(key.ReadString("Description"), "Provides File Transfer Protocol Service");
    EXPECT_EQ(key.ReadString("ImagePath"), "\"" TEST_SERVICE "\"");

    ExpectRun({"status"}, 3, "Service is stopped\n");
    ExpectRun({"start"}, 0, "Service is running\n");
    ExpectRun({"status"}, 0, "Service is running\n");
    ExpectRun({"stop"}, 0, "Service is stopped\n");
    ExpectRun({"status"}, 3, "Service is stopped\n");
    ExpectRun({"unregister"}, 0, "Service has been successfully unregistered\n");
    ExpectRun({"status"}, 4, "Service is not registered\n");
}

TEST_F(ServiceToolTest, FailuresShowTheSystemErrorText) {
    ExpectRun({"start"}, 1, "",
              "System Error.  Code: 1060.\nThe specified service does not exist as an installed service.\n");
    ExpectRun({"register", TEST_SERVICE}, 0, "Service has been successfully registered\n");
    ExpectRun({"register", TEST_SERVICE}, 1, "", "System Error.  Code: 1073.\nThe specified service already exists.\n");
    ExpectRun({"stop"}, 1, "", "System Error.  Code: 1062.\nThe service has not been started.\n");
    ExpectRun({"register", "/nonexistent/pellorinnt"}, 1, "", "Service file not found: /nonexistent/pellorinnt\n");
}

TEST_F(ServiceToolTest, WrongUsage) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"restart"}, {"status", "now"}, {"stop", "--timeout"}, {"stop", "--timeout", "soon"}, {"start", "-x"}}) {
        TToolRun run = Run(args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Err.rfind("Usage: pellorinsvc ", 0), 0u) << run.Err;
    }
    EXPECT_EQ(Run({"--help"}).Exit, 0);
}

TEST_F(ServiceToolTest, DefaultProgramIsInTheProgramPathFolder) {
    // The program folder setting wins over the tool's own folder.
    test::WriteText(Folder.Path() + "/pellorinnt", "", 0755);
    ExpectRun({"register"}, 0, "Service has been successfully registered\n");
    TRegistry key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.OpenKey(std::string(ServicesKey) + ServiceName, false));
    EXPECT_EQ(key.ReadString("ImagePath"), "\"" + Folder.Path() + "/pellorinnt\"");
    UninstallService(ServiceName);

    const std::string installed = Folder.Path() + "/installed/";
    ASSERT_TRUE(key.OpenKey("\\Software\\Kestrova\\FTP Server\\Setup", true));
    key.WriteString("Program Path", installed);
    ExpectRun({"register"}, 1, "", "Service file not found: " + installed + "pellorinnt\n");
}

TEST_F(ServiceToolTest, StopKillsAServiceThatDoesNotEnd) {
    ExpectRun({"register", TEST_SERVICE}, 0, "Service has been successfully registered\n");
    TRegistry key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.OpenKey(std::string(ServicesKey) + ServiceName, false));
    key.WriteString("ImagePath", "\"" TEST_SERVICE "\" --ignore-term");
    ExpectRun({"start"}, 0, "Service is running\n");
    ExpectRun({"stop", "--timeout", "0"}, 0, "Service did not stop within 0 seconds and was killed\n");
    ExpectRun({"status"}, 3, "Service is stopped\n");
}

}  // namespace
}  // namespace pellorin
