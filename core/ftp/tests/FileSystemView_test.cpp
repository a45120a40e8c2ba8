// PWD, CWD and CDUP against a real listener, hostile arguments included: the
// session never leaves the account's tree.
#include <gtest/gtest.h>

#include "core/ftp/platform/ShellLink.h"
#include "core/ftp/tests/RawClient.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {
namespace {

const std::string kDone = "250 Requested file action OK, completed";
const std::string kUp = "250 Requrested file action OK, completed";
const std::string kNotFound = "550 Requested directory not found";

std::string Pwd(const std::string& path) { return "257 \"" + path + "\" is working directory"; }

class FileSystemView : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"pub/incoming", "a/b", "Docs"}) std::filesystem::create_directories(home / dir);
        client.Reply();
        client.Command("USER bob");
        ASSERT_EQ(client.Command("PASS pw"), "230 User bob logged in successfully **");
    }

    TTestHost host;
    // The account exists before the client connects (the users file is read
    // at connect time).
    std::filesystem::path home = host.AddAccountWithHome("bob", "pw");
    TRawClient client{host.Port()};
};

TEST_F(FileSystemView, WalkingDownAndUp) {
    EXPECT_EQ(client.Command("PWD"), Pwd("/"));
    EXPECT_EQ(client.Command("CWD pub"), kDone);
    EXPECT_EQ(client.Command("PWD"), Pwd("/pub/"));
    EXPECT_EQ(client.Command("XCWD incoming"), kDone);
    EXPECT_EQ(client.Command("XPWD"), Pwd("/pub/incoming/"));
    EXPECT_EQ(client.Command("CDUP"), kUp);
    EXPECT_EQ(client.Command("PWD"), Pwd("/pub/"));
    EXPECT_EQ(client.Command("XCUP"), kUp);
    EXPECT_EQ(client.Command("CDUP"), kUp);  // at the root too
    EXPECT_EQ(client.Command("PWD"), Pwd("/"));
    EXPECT_EQ(client.Command("CWD /pub/incoming"), kDone);
    EXPECT_EQ(client.Command("PWD"), Pwd("/pub/incoming/"));
    EXPECT_EQ(client.Command("CWD /"), kDone);
    EXPECT_EQ(client.Command("PWD"), Pwd("/"));
}

TEST_F(FileSystemView, CwdForms) {
    struct TCase {
        const char* from;
        const char* line;
        std::string reply;
        std::string pwd;
    };
    const TCase cases[] = {
        {"/", "CWD a\\b", kDone, "/a/b/"},
        {"/", "CWD PUB", kDone, "/PUB/"},  // names compare without regard to case
        {"/a/b", "CWD ../x", kUp, "/a/"},
        {"/a/b", "CWD x..", kUp, "/a/"},
        {"/a", "CWD b/missing", kNotFound, "/a/"},
        {"/", "CWD", "501 Syntax error in parameters or arguments", "/"},
        {"/", "CWD ./a", kNotFound, "/"},
    };
    for (const TCase& c : cases) {
        ASSERT_EQ(client.Command(std::string("CWD ") + c.from), kDone) << c.from;
        EXPECT_EQ(client.Command(c.line), c.reply) << c.line;
        EXPECT_EQ(client.Command("PWD"), Pwd(c.pwd)) << c.line;
    }
}

TEST_F(FileSystemView, HostileArgumentsStayInsideTheTree) {
    const char* lines[] = {
        "CWD ..",       "CWD ../..",         "CWD ..\\..",   "CWD /../",         "CWD a/../../",
        "CWD /etc",     "CWD /tmp",          "CWD c:",       "CWD C:\\Windows",  "CWD c:/",
        "CWD pub:data", "CWD pub::$DATA",    "CWD ~",        "CWD //",           "CWD \\\\server\\share",
        "CWD /proc/self/cwd",
    };
    for (const char* line : lines) {
        ASSERT_EQ(client.Command("CWD /"), kDone);
        std::string reply = client.Command(line);
        EXPECT_TRUE(reply == kUp || reply == kNotFound || reply == kDone) << line << ": " << reply;
        EXPECT_EQ(client.Command("PWD"), Pwd("/")) << line;
        // Still rooted at the home folder: its own folders are there.
        EXPECT_EQ(client.Command("CWD pub"), kDone) << line;
    }
}

TEST_F(FileSystemView, VeryLongAndBinaryArguments) {
    std::string deep;
    for (int i = 0; i < 400; ++i) deep += "a/";
    EXPECT_EQ(client.Command("CWD " + deep), kNotFound);
    EXPECT_EQ(client.Command("PWD"), Pwd("/"));

    // A zero byte ends the line's text: nothing behind it takes part.
    client.Control().Send(std::string("CWD pu\0b\r\n", 11));
    EXPECT_EQ(client.Reply(), kNotFound);
    client.Control().Send(std::string("CWD pub\0/../../..\r\n", 20));
    EXPECT_EQ(client.Reply(), kDone);
    EXPECT_EQ(client.Command("PWD"), Pwd("/pub/"));
}

TEST_F(FileSystemView, ShortcutLeadsIntoItsTargetAndBackHome) {
    std::filesystem::path elsewhere = host.MakeFolder("elsewhere/deep");
    std::filesystem::create_directories(elsewhere / "inner");
    CreateShortcut((home / "Target.lnk").string(), elsewhere.string());
    EXPECT_EQ(client.Command("CWD target"), kDone);
    EXPECT_EQ(client.Command("PWD"), Pwd("/target/"));
    EXPECT_EQ(client.Command("CWD inner"), kDone);
    EXPECT_EQ(client.Command("CDUP"), kUp);
    EXPECT_EQ(client.Command("CDUP"), kUp);
    EXPECT_EQ(client.Command("PWD"), Pwd("/"));
    EXPECT_EQ(client.Command("CWD pub"), kDone);  // back in the home folder, not the target's parent
}

}  // namespace
}  // namespace pellorin::test
