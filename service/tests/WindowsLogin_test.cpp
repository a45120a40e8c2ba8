// "Enable Windows Login": one session thread runs as a system account while
// the rest of the service keeps its own ids; the real service with a
// throw-away account that the test creates. Both need root.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "core/config/ServerRegistry.h"
#include "core/ftp/tests/RawClient.h"
#include "service/platform/WindowsLogin.h"
#include "service/tests/NtTestSupport.h"

extern char** environ;

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::TProgramFolder;
using test::TRawClient;
using test::TServiceProcess;

constexpr uid_t NobodyId = 65534;

uid_t OwnerOf(const fs::path& file) {
    struct stat info {};
    return stat(file.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

void Touch(const fs::path& file) { test::WriteFile(file.string(), "x"); }

// Runs the command line with /bin/sh; its standard output.
std::string ShellOutput(const std::string& command, const fs::path& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    int result = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return "<no start>";
    waitpid(pid, nullptr, 0);
    return test::ReadFile(outputFile.string());
}

class ThreadLogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        fs::permissions(shared.Path(), fs::perms::all);
    }
    test::TServiceTestEnvironment env;  // its settings folder is the service's alone
    TProgramFolder shared;              // open to everyone
};

TEST_F(ThreadLogonTest, OnlyTheCallingThreadRunsAsTheAccountUntilTheLogonEnds) {
    env.Settings().SetMaximumConnections(7);
    TServerRegistry serviceSettings(TRegistryHost::Service);
    std::promise<void> impersonating, mainDone, released;
    std::thread session([&] {
        {
            std::unique_ptr<TSessionLogon> logon = ImpersonateAccount("nobody");
            Touch(shared.Path() / "by-session");
            // The settings stay readable although their folder is root's alone.
            EXPECT_EQ(serviceSettings.MaximumConnections(), 7);
            Touch(shared.Path() / "after-settings");
            // What the session starts keeps the account's ids for good.
            EXPECT_EQ(ShellOutput("id -ru; id -u", shared.Path() / "ids"), "65534\n65534\n");
            impersonating.set_value();
            mainDone.get_future().wait();
        }
        Touch(shared.Path() / "after-logon");
        released.set_value();
    });
    impersonating.get_future().wait();
    Touch(shared.Path() / "by-main");
    mainDone.set_value();
    released.get_future().wait();
    session.join();

    EXPECT_EQ(OwnerOf(shared.Path() / "by-session"), NobodyId);
    EXPECT_EQ(OwnerOf(shared.Path() / "after-settings"), NobodyId);
    EXPECT_EQ(OwnerOf(shared.Path() / "by-main"), 0u);
    EXPECT_EQ(OwnerOf(shared.Path() / "after-logon"), 0u);
}

TEST_F(ThreadLogonTest, AnUnknownAccountIsALogonFailure) {
    EXPECT_THROW(ImpersonateAccount("no-such-account-pellorin"), EmsLogonError);
    EXPECT_THROW(AuthenticateAccount("no-such-account-pellorin", "x"), EmsLogonError);
    EXPECT_EQ(geteuid(), 0u);
}

// A system account that lives as long as the object: useradd, a password
// through chpasswd, userdel at the end.
class TSystemAccount {
public:
    TSystemAccount() {
        std::random_device random;
        FName = "pelltest" + std::to_string(random() % 1000000);
        FPassword = "Pw-" + std::to_string(random());
        FCreated = Run("useradd -M -N -s /usr/sbin/nologin " + FName) &&
                   Run("echo '" + FName + ":" + FPassword + "' | chpasswd");
    }
    ~TSystemAccount() {
        if (FCreated) Run("userdel " + FName + " 2>/dev/null");
    }
    bool Created() const { return FCreated; }
    const std::string& Name() const { return FName; }
    const std::string& Password() const { return FPassword; }
    uid_t Uid() const { return static_cast<uid_t>(std::stoul(Output("id -u " + FName))); }

private:
    static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
    static std::string Output(const std::string& command) {
        std::string text;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64];
            while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
            pclose(pipe);
        }
        return text;
    }

    std::string FName;
    std::string FPassword;
    bool FCreated = false;
};

bool HaveUserTools() { return access("/usr/sbin/useradd", X_OK) == 0 && access("/usr/sbin/chpasswd", X_OK) == 0; }

// Uploads bytes with STOR over a passive connection; the closing reply.
std::string Upload(TRawClient& client, const std::string& name, const std::string& bytes) {
    test::TRawSocket data = client.OpenPassive();
    std::string opening = client.Command("STOR " + name);
    if (opening.rfind("150 ", 0) != 0) return opening;
    data.Send(bytes);
    data.Close();
    return client.Reply();
}

TEST(WindowsLogin, SessionsWorkAsTheConfiguredSystemAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!HaveUserTools()) GTEST_SKIP() << "useradd or chpasswd missing";
    test::TServiceTestEnvironment env;
    TSystemAccount account;
    ASSERT_TRUE(account.Created());
    TProgramFolder folder;
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    TUser alice = folder.Account("alice", "wonder");
    alice.WriteAccess = true;
    folder.WriteUsers({alice});
    fs::permissions(folder.Path() / "homes", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path home = alice.HomeDirectory;
    ASSERT_EQ(chown(home.c_str(), account.Uid(), static_cast<gid_t>(-1)), 0);

    env.Settings().SetEnableWindowsLogin(true);
    env.Settings().SetWindowsUserName(account.Name());
    env.Settings().SetWindowsPassword(account.Password());
    TServiceProcess service({"--foreground", "--program-path", folder.Path().string(), "--port", "0"});
    const int port = service.WaitForPort();
    {
        TRawClient client(port);
        ASSERT_EQ(client.Login("alice", "wonder").substr(0, 4), "230 ") << service.Stderr();
        EXPECT_EQ(Upload(client, "as-account.txt", "one"), "226 Transfer complete");
        client.Command("QUIT");
    }
    EXPECT_EQ(OwnerOf(home / "as-account.txt"), account.Uid());

    env.Settings().SetWindowsPassword("wrong");
    {
        TRawClient client(port);
        EXPECT_EQ(client.Reply(), "501 Error processing Windows login.  Disconnecting...");
        EXPECT_TRUE(client.WaitClosed());
    }
    EXPECT_EQ(service.WaitForLine("(     2) 'Error: "), "(     2) 'Error: Logon failure: unknown user name or bad password.");

    env.Settings().SetEnableWindowsLogin(false);
    {
        TRawClient client(port);
        EXPECT_EQ(client.Login("alice", "wonder").substr(0, 4), "230 ");
        EXPECT_EQ(Upload(client, "as-service.txt", "two"), "226 Transfer complete");
        client.Command("QUIT");
    }
    EXPECT_EQ(OwnerOf(home / "as-service.txt"), 0u);
    EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace pellorin
