// USER and PASS against a real listener: replies, anonymous and "*"
// accounts, IP homes, login-time IP rules and the file system view a login
// sets up.
#include <gtest/gtest.h>

#include "core/ftp/tests/RawClient.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {
namespace {

const std::string kLoggedInBob = "230 User bob logged in successfully **";
const std::string kInvalidPassword = "530 Invalid password. Not logged in";
const std::string kAtRoot = "257 \"/\" is working directory";

class Login : public ::testing::Test {
protected:
    void SetUp() override { bobHome = host.AddAccountWithHome("bob", "Secret"); }

    TRawClient Connected(int port = 0) {
        TRawClient client(port ? port : host.Port());
        client.Reply();
        return client;
    }

    TTestHost host;
    std::filesystem::path bobHome;
};

TEST_F(Login, UserAndPassReplies) {
    struct TCase {
        const char* user;
        const char* password;
        std::string userReply;
        std::string passReply;
    };
    host.AddAccount(TTestHost::Account("carol", "*", bobHome.string()));
    host.AddAccount(TTestHost::Account("dave", "two words", bobHome.string()));
    const TCase cases[] = {
        {"USER bob", "PASS Secret", "331 User name OK, need password", kLoggedInBob},
        {"USER BOB", "PASS Secret", "331 User name OK, need password", "230 User BOB logged in successfully **"},
        {"USER bob", "PASS secret", "331 User name OK, need password", kInvalidPassword},  // case counts
        {"USER bob", "PASS", "331 User name OK, need password", kInvalidPassword},
        {"USER nobody", "PASS x", "530 User nobody does not exist", kInvalidPassword},
        {"USER carol", "PASS anything at all", "331 User name OK, need password",
         "230 User carol logged in successfully **"},
        {"USER dave", "PASS two words", "331 User name OK, need password", "230 User dave logged in successfully **"},
        {"USER anonymous", "PASS a@b", "530 Anonymous access not allowed", kInvalidPassword},
    };
    for (const TCase& c : cases) {
        TRawClient client = Connected();
        EXPECT_EQ(client.Command(c.user), c.userReply) << c.user;
        EXPECT_EQ(client.Command(c.password), c.passReply) << c.user << " / " << c.password;
    }
}

TEST_F(Login, MissingArgumentsAndOrder) {
    TRawClient client = Connected();
    EXPECT_EQ(client.Command("PASS Secret"), "503 Bad sequence of commands");
    EXPECT_EQ(client.Command("USER"), "501 Syntax error in parameters or arguments");
    EXPECT_EQ(client.Command("PASS Secret"), "503 Bad sequence of commands");
    // A refused USER still leaves its name behind for PASS.
    EXPECT_EQ(client.Command("USER ghost"), "530 User ghost does not exist");
    EXPECT_EQ(client.Command("PASS Secret"), kInvalidPassword);
}

TEST_F(Login, AnonymousTakesAnyPassword) {
    host.AddAccount(TTestHost::Account("anonymous", "ignored", bobHome.string()));
    for (const char* password : {"PASS me@example.org", "PASS ", "PASS"}) {
        TRawClient client = Connected();
        EXPECT_EQ(client.Command("USER Anonymous"),
                  "331 User name OK, please send complete E-mail address as password");
        EXPECT_EQ(client.Command(password), "230 User Anonymous logged in successfully **") << password;
    }
}

TEST_F(Login, UserOfAnExistingAccountLogsOutAnUnknownOneDoesNot) {
    host.AddAccountWithHome("alice", "pw");
    TRawClient client = Connected();
    client.Command("USER bob");
    ASSERT_EQ(client.Command("PASS Secret"), kLoggedInBob);
    EXPECT_EQ(client.Command("USER ghost"), "530 User ghost does not exist");
    EXPECT_EQ(client.Command("PWD"), kAtRoot);
    EXPECT_EQ(client.Command("PASS wrong"), kInvalidPassword);
    EXPECT_EQ(client.Command("PWD"), kAtRoot);  // a failed PASS keeps the login
    EXPECT_EQ(client.Command("USER alice"), "331 User name OK, need password");
    EXPECT_EQ(client.Command("PWD"), "530 Not logged in");
}

TEST_F(Login, AccountsBoundToAnIPHome) {
    TUser bound = TTestHost::Account("erin", "on-two", bobHome.string());
    bound.IPHome = "127.0.0.2";
    host.AddAccount(bound);
    host.AddAccount(TTestHost::Account("erin", "anywhere", bobHome.string()));
    const int portTwo = host.AddListener("127.0.0.2");

    struct TCase {
        int port;
        const char* password;
        bool accepted;
    };
    for (const TCase& c : {TCase{portTwo, "on-two", true}, TCase{portTwo, "anywhere", false},
                           TCase{host.Port(), "anywhere", true}, TCase{host.Port(), "on-two", false}}) {
        TRawClient client(c.port, "", c.port == portTwo ? "127.0.0.2" : "127.0.0.1");
        client.Reply();
        client.Command("USER erin");
        EXPECT_EQ(client.Command(std::string("PASS ") + c.password),
                  c.accepted ? "230 User erin logged in successfully **" : kInvalidPassword)
            << c.password << " on port " << c.port;
    }
}

TEST_F(Login, IPRulesAtLoginApplyToFlaggedAccounts) {
    host.Registry().SetIPRules(2);  // only listed addresses
    host.Registry().SetIPRulesToUsers(1);
    host.SetRules({TIPRuleRecord::Range("10.0.0.1", "10.0.0.9")});
    TUser flagged = TTestHost::Account("frank", "pw", bobHome.string());
    flagged.ApplyIPRules = true;
    host.AddAccount(flagged);

    TRawClient refused = Connected();  // no rule at connect time
    refused.Command("USER frank");
    EXPECT_EQ(refused.Command("PASS pw"), "510 You are not allowed to talk");
    EXPECT_TRUE(refused.WaitClosed());

    TRawClient unflagged = Connected();
    unflagged.Command("USER bob");
    EXPECT_EQ(unflagged.Command("PASS Secret"), kLoggedInBob);

    host.Registry().SetIPRules(1);  // listed addresses refused: 127.0.0.1 is not listed
    TRawClient allowed = Connected();
    allowed.Command("USER frank");
    EXPECT_EQ(allowed.Command("PASS pw"), "230 User frank logged in successfully **");
}

TEST_F(Login, NewLoginStartsAFreshView) {
    std::filesystem::create_directories(bobHome / "sub");
    std::filesystem::path aliceHome = host.AddAccountWithHome("alice", "pw");
    std::filesystem::create_directories(aliceHome / "mine");
    TRawClient client = Connected();
    client.Command("USER bob");
    client.Command("PASS Secret");
    ASSERT_EQ(client.Command("CWD sub"), "250 Requested file action OK, completed");
    EXPECT_EQ(client.Command("REIN"), "220 Ready for new user");
    client.Command("USER alice");
    EXPECT_EQ(client.Command("PASS pw"), "230 User alice logged in successfully **");
    EXPECT_EQ(client.Command("PWD"), kAtRoot);
    EXPECT_EQ(client.Command("CDUP"), "250 Requrested file action OK, completed");
    EXPECT_EQ(client.Command("PWD"), kAtRoot);
    EXPECT_EQ(client.Command("CWD sub"), "550 Requested directory not found");
    EXPECT_EQ(client.Command("CWD mine"), "250 Requested file action OK, completed");
}

TEST_F(Login, HomesThatDoNotExistOrAreEmptyGiveAnEmptyRoot) {
    host.AddAccount(TTestHost::Account("gone", "pw", (bobHome / "missing").string()));
    host.AddAccount(TTestHost::Account("nohome", "pw", ""));
    for (const char* user : {"gone", "nohome"}) {
        TRawClient client = Connected();
        client.Command(std::string("USER ") + user);
        EXPECT_EQ(client.Command("PASS pw"), std::string("230 User ") + user + " logged in successfully **");
        EXPECT_EQ(client.Command("PWD"), kAtRoot);
        // An empty home must not become the machine's root.
        for (const char* line : {"CWD /", "CWD tmp", "CWD /tmp", "CWD etc", "CWD ..", "CDUP"})
            client.Command(line);
        EXPECT_EQ(client.Command("PWD"), kAtRoot) << user;
        EXPECT_EQ(client.Command("CWD tmp"), "550 Requested directory not found") << user;
        // The missing folder is still the root; an empty home has none at all.
        EXPECT_EQ(client.Command("CWD /"), std::string(user) == "gone" ? "250 Requested file action OK, completed"
                                                                         : "550 Requested directory not found");
    }
}

TEST_F(Login, HostShowsTheUserAfterLogin) {
    TRawClient client = Connected();
    client.Command("USER bob");
    client.Command("PASS Secret");
    EXPECT_EQ(client.Command("PWD"), kAtRoot);
    EXPECT_EQ(host.UserOf(1), "bob");
    client.Command("REIN");
    EXPECT_EQ(client.Command("TYPE I"), "200 Type set to Image (binary)");
    EXPECT_EQ(host.UserOf(1), "bob");  // shown until the next login
}

}  // namespace
}  // namespace pellorin::test
