// The command loop against a real listener: admission, greeting, dispatch,
// unknown commands, the session-level commands and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/ftp/tests/RawClient.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {
namespace {

const std::string kGreeting = std::string("220 ") + kTestGreeting;

class SessionLoop : public ::testing::Test {
protected:
    // A client logged in as bob (home folder with nothing in it).
    TRawClient LoggedIn() {
        TRawClient client(host.Port());
        EXPECT_EQ(client.Login("bob", "secret"), "230 User bob logged in successfully **");
        return client;
    }

    void SetUp() override { host.AddAccountWithHome("bob", "secret"); }

    TTestHost host;
};

TEST_F(SessionLoop, GreetsWithTheServerIdentificationAlone) {
    TRawClient client(host.Port());
    EXPECT_EQ(client.Reply(), kGreeting);
}

TEST_F(SessionLoop, GreetingListFollowsTheIdentification) {
    host.Registry().SetGreeting({"Welcome"});
    TRawClient one(host.Port());
    EXPECT_EQ(one.Reply(), std::string("220-") + kTestGreeting + "\n220 Welcome");

    host.Registry().SetGreeting({"Welcome", "to the", "server"});
    TRawClient three(host.Port());
    EXPECT_EQ(three.Reply(), std::string("220-") + kTestGreeting + "\n220-Welcome\n220-to the\n220 server");
}

TEST_F(SessionLoop, ConnectionBeyondTheMaximumIsRefusedWithoutGreeting) {
    host.Registry().SetMaximumConnections(1);
    TRawClient first(host.Port());
    EXPECT_EQ(first.Reply(), kGreeting);
    TRawClient second(host.Port());
    EXPECT_EQ(second.Reply(), "410 Maximum allowed number of connections reached.  Please come back later.");
    EXPECT_TRUE(second.WaitClosed());
    EXPECT_EQ(first.Command("TYPE I"), "200 Type set to Image (binary)");
}

TEST_F(SessionLoop, IPRulesAtConnectTime) {
    host.Registry().SetIPRulesToUsers(0);
    host.SetRules({TIPRuleRecord::Range("127.0.0.2", "127.0.0.2")});

    host.Registry().SetIPRules(1);  // matching addresses are refused
    TRawClient listed(host.Port(), "127.0.0.2");
    EXPECT_EQ(listed.Reply(), "510 You are not allowed to talk");
    EXPECT_TRUE(listed.WaitClosed());
    TRawClient other(host.Port(), "127.0.0.1");
    EXPECT_EQ(other.Reply(), kGreeting);

    host.Registry().SetIPRules(2);  // only matching addresses are let in
    TRawClient notListed(host.Port(), "127.0.0.1");
    EXPECT_EQ(notListed.Reply(), "510 You are not allowed to talk");
    EXPECT_TRUE(notListed.WaitClosed());
    TRawClient listedNow(host.Port(), "127.0.0.2");
    EXPECT_EQ(listedNow.Reply(), kGreeting);

    host.Registry().SetIPRules(0);  // rules off
    TRawClient anyone(host.Port(), "127.0.0.1");
    EXPECT_EQ(anyone.Reply(), kGreeting);
}

TEST_F(SessionLoop, CommandsThatNeedALogin) {
    TRawClient client(host.Port());
    client.Reply();
    for (const char* line : {"PWD", "pwd", "XPWD", "PWDX", "CWD pub", "XCWD pub", "CDUP", "XCUP", "RMD x", "XRMD x",
                             "MKD x", "MKDIR new", "XMKD x", "RNFR a", "RNTO b", "PORT 127,0,0,1,4,1", "PASV", "LIST",
                             "NLST", "REST 10", "RETR a", "STOR a", "APPE a", "STOU", "DELE a", "SIZE a", "MDTM a",
                             "SITE RIGHTS", "REIN"})
        EXPECT_EQ(client.Command(line), "530 Not logged in") << line;
}

TEST_F(SessionLoop, SessionLevelCommandsWithoutLogin) {
    TRawClient client(host.Port());
    client.Reply();
    EXPECT_EQ(client.Command("ACCT x"), "202 Command not needed at this site");
    EXPECT_EQ(client.Command("SMNT x"), "202 Command not needed at this site");
    EXPECT_EQ(client.Command("ABOR"), "226 Abort command successful");
    EXPECT_EQ(client.Command("QUIT"), "221 Aba he");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(host.WaitForLog("FTP connection with 127.0.0.1 ended. ID=1"));
}

TEST_F(SessionLoop, AborMatchesAnywhereInTheLine) {
    TRawClient client(host.Port());
    client.Reply();
    for (const char* line : {"NOOP ABOR", "HELP ABOR", "xxaborxx", "\xff\xf4\xff\xf2" "ABOR"})
        EXPECT_EQ(client.Command(line), "226 Abort command successful") << line;
    // Rows before ABOR win.
    EXPECT_EQ(client.Command("USER ABOR"), "530 User ABOR does not exist");
}

TEST_F(SessionLoop, PwdAliasesAfterLogin) {
    TRawClient client = LoggedIn();
    for (const char* line : {"PWD", "pwd", "PWDX", "XPWD", "  PWD  "})
        EXPECT_EQ(client.Command(line), "257 \"/\" is working directory") << line;
}

TEST_F(SessionLoop, TenthUnknownCommandInARowEndsTheSession) {
    TRawClient client(host.Port());
    client.Reply();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(client.Command("FOO"), "502 Unknown command");
    EXPECT_EQ(client.Command("TYPE A"), "200 Type set to ASCII");  // starts the count again
    for (int i = 0; i < 9; ++i) EXPECT_EQ(client.Command("BAR " + std::to_string(i)), "502 Unknown command");
    EXPECT_EQ(client.Command("BAZ"), "502 Too many unknown commands.  Disconnecting");
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(SessionLoop, EmptyLineBeforeLoginEndsTheSessionSilently) {
    for (const char* line : {"", "  \t "}) {
        TRawClient client(host.Port());
        client.Reply();
        client.SendLine(line);
        EXPECT_EQ(client.Reply(), "") << "no reply expected";
        EXPECT_TRUE(client.Control().Closed());
    }
}

TEST_F(SessionLoop, EmptyLineAfterLoginIsAnUnknownCommand) {
    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command(""), "502 Unknown command");
    EXPECT_EQ(client.Command("PWD"), "257 \"/\" is working directory");
}

TEST_F(SessionLoop, ClientClosingAfterLoginEndsTheSessionQuietly) {
    {
        TRawClient client = LoggedIn();
    }
    ASSERT_TRUE(host.WaitForLog("FTP connection with 127.0.0.1 ended. ID=1"));
    for (const std::string& line : host.LogLines()) EXPECT_EQ(line.find("'Error"), std::string::npos) << line;
}

TEST_F(SessionLoop, ReinLogsOut) {
    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command("REIN"), "220 Ready for new user");
    EXPECT_EQ(client.Command("PWD"), "530 Not logged in");
    EXPECT_EQ(client.Command("PASS secret"), "503 Bad sequence of commands");
    EXPECT_EQ(client.Command("REIN"), "530 Not logged in");
}

TEST_F(SessionLoop, HostSeesIdsLastCommandAndUser) {
    TRawClient first = LoggedIn();
    EXPECT_EQ(first.Command("PWD"), "257 \"/\" is working directory");
    EXPECT_EQ(host.LastCommandOf(1), "PWD");
    EXPECT_EQ(host.UserOf(1), "bob");
    TRawClient second(host.Port());
    second.Reply();
    EXPECT_TRUE(host.WaitForLog("Requested FTP connection from 127.0.0.1 ID=1"));
    EXPECT_TRUE(host.WaitForLog("Requested FTP connection from 127.0.0.1 ID=2"));
    EXPECT_EQ(host.ActiveSessionCount(), 2);
}

TEST_F(SessionLoop, CommandLogMasksPasswords) {
    host.Registry().SetLogFTPCommands(true);
    TRawClient client(host.Port());
    client.Reply();
    client.Command("USER bob");
    client.Command("PASS secret");
    client.Command("SITE PASS secret newer1");
    client.Command("pass two words");
    client.Command("QUIT");
    ASSERT_TRUE(host.WaitForLog("(     1) 221 Aba he"));
    std::vector<std::string> log = host.LogLines();
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has(std::string("(     1) 220 ") + kTestGreeting));
    EXPECT_TRUE(has("(     1) USER bob"));
    EXPECT_TRUE(has("(     1) PASS XXXXXX"));
    EXPECT_TRUE(has("(     1) 230 User bob logged in successfully **"));
    EXPECT_TRUE(has("(     1) SITE PASS XXXXXXXXXXXXX"));
    EXPECT_TRUE(has("(     1) pass XXXXXXXXX"));
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("words"), std::string::npos) << line;
    }
}

TEST_F(SessionLoop, CommandsAreNotLoggedByDefault) {
    TRawClient client(host.Port());
    client.Reply();
    client.Command("QUIT");
    ASSERT_TRUE(host.WaitForLog("ended. ID=1"));
    for (const std::string& line : host.LogLines()) EXPECT_EQ(line.find("QUIT"), std::string::npos) << line;
}

TEST_F(SessionLoop, OverlongLineEndsTheSessionWithAnErrorLine) {
    TRawClient client(host.Port());
    client.Reply();
    client.Control().Send(std::string(5000, 'A'));
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(host.WaitForLog("(     1) 'Error: Buffer is full. Will disconnect."));
}

TEST_F(SessionLoop, HostDisconnectEndsAnIdleSession) {
    TRawClient client = LoggedIn();
    host.DisconnectAll();
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(host.WaitForLog("(     1) 'Error: Operation has been canceled"));
    EXPECT_TRUE(host.WaitForSessionCount(0));
}

// A host that logs session threads on to a system account, as the service
// program does with "Enable Windows Login".
class TLogonHost : public TTestHost {
public:
    class TLogon : public TSessionLogon {
    public:
        explicit TLogon(std::atomic<int>& ended) : FEnded(ended) {}
        ~TLogon() override { ++FEnded; }

    private:
        std::atomic<int>& FEnded;
    };

    std::unique_ptr<TSessionLogon> BeginSessionLogon(TFTPProcessor&) override {
        if (failing) throw Exception("Logon failure");
        return std::make_unique<TLogon>(ended);
    }

    std::atomic<bool> failing{false};
    std::atomic<int> ended{0};
};

TEST(SessionLogon, EndsWithTheSession) {
    TLogonHost host;
    {
        TRawClient client(host.Port());
        EXPECT_EQ(client.Reply(), kGreeting);
        EXPECT_EQ(client.Command("QUIT"), "221 Aba he");
    }
    ASSERT_TRUE(host.WaitForSessionCount(0));
    EXPECT_EQ(host.ended, 1);
}

TEST(SessionLogon, FailureRefusesTheClient) {
    TLogonHost host;
    host.failing = true;
    TRawClient client(host.Port());
    EXPECT_EQ(client.Reply(), "501 Error processing Windows login.  Disconnecting...");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(host.WaitForLog("(     1) 'Error: Logon failure"));
}

}  // namespace
}  // namespace pellorin::test
