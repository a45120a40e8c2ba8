// SITE DOSSHELL and SITE EXEC against a real listener: the server-wide switch,
// the account's right, captured output, failures and the time limit.
#include "core/config/ServerRegistry.h"
#include "core/ftp/tests/CommandFixture.h"

namespace pellorin::test {
namespace {

// The time limit of console programs is the session's idle time-out, whole
// minutes in the settings; this session allows one second.
class TOneSecondSession : public TFTPProcessor {
public:
    using TFTPProcessor::TFTPProcessor;

protected:
    void ExecuteCommand(const std::string& line) override {
        FIdleSeconds = 1;
        TFTPProcessor::ExecuteCommand(line);
    }
};

class SiteConsole : public CommandSession {
protected:
    SiteConsole()
        : CommandSession([](TSessionHost& sessionHost) { return std::make_unique<TOneSecondSession>(sessionHost); }) {}
    void SetUp() override {
        host.Registry().SetAllowDOSCommands(true);
        CommandSession::SetUp();
    }
};

TEST_F(SiteConsole, DisabledByTheServerWhateverTheAccount) {
    host.Registry().SetAllowDOSCommands(false);
    TRawClient none = LoggedInAs("nobody", [](TUser& user) { user.DOSAccess = false; });
    for (TRawClient* session : {client.get(), &none}) {
        EXPECT_EQ(session->Command("SITE DOSSHELL echo hello"), "501 Command disabled by system administrator");
        EXPECT_EQ(session->Command("SITE EXEC /bin/echo hello"), "501 Command disabled by system administrator");
    }
    host.Registry().SetAllowDOSCommands(true);
    EXPECT_EQ(none.Command("SITE DOSSHELL echo hello"), "550 Sorry, you do not have an access to this command");
}

TEST_F(SiteConsole, ShellCommandOutput) {
    EXPECT_EQ(Command("SITE DOSSHELL echo hello"), "250- hello\n250 Done");
    EXPECT_EQ(Command("SITE DOSSHELL echo one; echo two >&2; exit 3"), "250- one\n250- two\n250 Done");
    EXPECT_EQ(Command("SITE DOSSHELL true"), "250 Done");
}

TEST_F(SiteConsole, ProgramOutput) {
    EXPECT_EQ(Command("SITE EXEC /bin/echo hello   there"), "250- hello there\n250 Done");
    EXPECT_EQ(Command("SITE EXEC /bin/echo $HOME;id"), "250- $HOME;id\n250 Done");  // no shell in between
    // Used as given: no search along the path.
    EXPECT_EQ(Command("SITE EXEC echo hello"), "501 Error executing the command: Error no 2 calling CreateProcess");
    EXPECT_EQ(Command("SITE EXEC /nonexistent/program"),
              "501 Error executing the command: Error no 2 calling CreateProcess");
}

TEST_F(SiteConsole, ProgramsPastTheTimeLimitAreStopped) {
    EXPECT_EQ(Command("SITE EXEC /bin/sleep 60"), "501 Error executing the command: Timed out while waiting for completion");
    EXPECT_EQ(Command("SITE DOSSHELL echo early; sleep 60"),
              "501 Error executing DOS shell command: Timed out while waiting for completion");
    EXPECT_EQ(Command("NOOP"), "200 OK");
}

}  // namespace
}  // namespace pellorin::test
