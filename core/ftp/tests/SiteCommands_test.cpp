// SITE against a real listener: the dispatcher, COPY, STAMP, PASS and RIGHTS,
// with the exact replies.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/config/ServerRegistry.h"
#include "core/ftp/platform/FileSystem.h"
#include "core/ftp/tests/CommandFixture.h"

namespace pellorin::test {
namespace {

namespace fs = std::filesystem;

const std::string kNoAccess = "550 Sorry, you do not have an access to this command";

using SiteCommands = CommandSession;

TEST_F(SiteCommands, Dispatch) {
    const std::string longest(125, 'x');  // "FOO" + longest: 128 characters
    EXPECT_EQ(Command("SITE FOO"), "550 Unknown SITE command FOO");
    EXPECT_EQ(Command("SITE"), "550 Unknown SITE command ");
    EXPECT_EQ(Command("SITE FOO" + longest), "550 Unknown SITE command FOO" + longest);
    EXPECT_EQ(Command("SITE FOOX" + longest), "530 Error: Line too long");
    EXPECT_EQ(Command("NOOP"), "200 OK");  // the session goes on
}

TEST_F(SiteCommands, EachSubcommandNeedsItsRight) {
    host.Registry().SetAllowDOSCommands(true);
    TRawClient none = LoggedInAs("nobody", [](TUser& user) {
        user.ZipAccess = user.CopyAccess = user.PasswordAccess = user.StampAccess = false;
        user.DOSAccess = user.RightsAccess = false;
    });
    for (const char* line : {"SITE ZIP backup", "SITE UNZIP backup", "SITE COPY a.txt b.txt", "SITE stamp *.txt",
                             "SITE PASS pw new", "SITE DOSSHELL echo hi", "SITE EXEC /bin/echo hi", "SITE RIGHTS",
                             "SITE ZIPPED", "SITE rights R+"})
        EXPECT_EQ(none.Command(line), kNoAccess) << line;
}

TEST_F(SiteCommands, CopyInTheCurrentDirectoryAndIntoAnother) {
    Write("a.txt", "A");
    Write("b.log", "B");
    fs::create_directory(home / "sub");
    Reread();
    EXPECT_EQ(Command("SITE COPY a.txt c.txt"), "250 Done");
    EXPECT_EQ(ReadTextFile(home / "c.txt"), "A");
    EXPECT_EQ(Command("SITE COPY /s:a.txt /d:sub"), "250 Done");
    EXPECT_EQ(ReadTextFile(home / "sub/a.txt"), "A");
    EXPECT_EQ(Command("SITE COPY /s:*.log /d:/sub"), "250 Done");
    EXPECT_EQ(ReadTextFile(home / "sub/b.log"), "B");
    EXPECT_EQ(Command("SITE COPY sub tree"), "250 Done");  // whole directories
    EXPECT_EQ(ReadTextFile(home / "tree/a.txt"), "A");
    EXPECT_EQ(Command("CWD sub"), "250 Requested file action OK, completed");
    EXPECT_EQ(Command("SITE COPY a.txt /d.txt"), "250 Done");
    EXPECT_EQ(ReadTextFile(home / "d.txt"), "A");
}

TEST_F(SiteCommands, CopyRefusals) {
    Write("a.txt");
    EXPECT_EQ(Command("SITE COPY"), "550 Input file(s) are not specified");
    EXPECT_EQ(Command("SITE COPY a.txt"), "550 Output file(s) are not specified");
    EXPECT_EQ(Command("SITE COPY /s:a.txt"), "550 Output file(s) are not specified");
    EXPECT_EQ(Command("SITE COPY /d:x"), "550 Input file(s) are not specified");
    for (const char* line : {"SITE COPY missing.txt b.txt", "SITE COPY a.txt nodir/b.txt", "SITE COPY .. b",
                             "SITE COPY /s:a.txt /d:c:b.txt"})
        EXPECT_EQ(Command(line), "450 Error copying the files") << line;
}

// The local time fields of a file's last-write time.
std::tm LocalWriteTime(const fs::path& file) {
    std::optional<TFileInfo> info = StatPath(file.string());
    std::time_t seconds = std::chrono::system_clock::to_time_t(info ? info->WriteTime : TFileTime{});
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

TEST_F(SiteCommands, StampSetsTheTimesOfEveryMatch) {
    Write("a.txt");
    Write("b.txt");
    Write("c.log");
    const std::string reply = Command("SITE STAMP /f:*.txt /t:20200102030405678");
    const std::string folder = home.string() + "/";
    EXPECT_TRUE(reply == "250- File " + folder + "a.txt date/time stamp updated\n250- File " + folder +
                             "b.txt date/time stamp updated\n250 Done" ||
                reply == "250- File " + folder + "b.txt date/time stamp updated\n250- File " + folder +
                             "a.txt date/time stamp updated\n250 Done")
        << reply;
    for (const char* name : {"a.txt", "b.txt"}) {
        std::tm local = LocalWriteTime(home / name);
        EXPECT_EQ(local.tm_year, 120);
        EXPECT_EQ(local.tm_mon, 0);
        EXPECT_EQ(local.tm_mday, 2);
        EXPECT_EQ(local.tm_hour, 3);
        EXPECT_EQ(local.tm_min, 4);
        EXPECT_EQ(local.tm_sec, 5);
    }
    EXPECT_NE(LocalWriteTime(home / "c.log").tm_year, 120);
}

TEST_F(SiteCommands, StampForms) {
    Write("a.txt");
    const std::string invalid = "550 Invalid TimeStamp.  Format is yyyymmddHHNNSSsss";
    const std::string updated = "250- File " + home.string() + "/a.txt date/time stamp updated\n250 Done";
    EXPECT_EQ(Command("SITE STAMP *.txt 20200102030405"), invalid);
    EXPECT_EQ(Command("SITE STAMP /f:*.txt /t:2020010203040"), invalid);
    EXPECT_EQ(Command("SITE STAMP /f:a.txt /t:20201302030405000"), invalid);
    EXPECT_EQ(Command("SITE STAMP"), "550 File Mask has not been specified");
    // Without "/f:" the first word is the mask, here one that names no file.
    EXPECT_EQ(Command("SITE STAMP /t:20200102030405000"), "250 Done");
    EXPECT_EQ(Command("SITE STAMP a.txt 19990102030405001"), updated);
    EXPECT_EQ(LocalWriteTime(home / "a.txt").tm_year, 99);
    EXPECT_EQ(Command("SITE STAMP A.TXT"), updated);  // no time: now
    EXPECT_GE(LocalWriteTime(home / "a.txt").tm_year, 120);
    EXPECT_EQ(Command("SITE STAMP none*.txt 20200102030405000"), "250 Done");
    EXPECT_EQ(Command("SITE STAMP ../*.txt 20200102030405000"), updated);  // ".." at the root stays there
}

TEST_F(SiteCommands, StampReportsFailuresAndSkipsTheDirectoryAndItsParent) {
    fs::create_symlink(home / "nowhere", home / "dangling");
    fs::create_directory(home / "sub");
    const std::string reply = Command("SITE STAMP /f:* /t:20200102030405000");
    EXPECT_NE(reply.find("250- Error stamping file " + home.string() + "/dangling. Error no 2\n"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find("250- File " + home.string() + "/sub date/time stamp updated\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("/."), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\n250 Done")) << reply;
    EXPECT_NE(LocalWriteTime(home).tm_year, 120);
    EXPECT_NE(LocalWriteTime(home.parent_path()).tm_year, 120);
}

TEST_F(SiteCommands, PasswordChange) {
    EXPECT_EQ(Command("SITE PASS wrong new"), "550 Old password is invalid");
    EXPECT_EQ(Command("SITE PASS PW new"), "550 Old password is invalid");
    EXPECT_EQ(Command("SITE PASS pw"), "550 New password has not been specified");
    EXPECT_EQ(Command("SITE PASS pw fresh"), "250 Password has been successfully changed");
    // The session knows its new password; the file holds it for the next login.
    EXPECT_EQ(Command("SITE PASS pw newer"), "550 Old password is invalid");
    EXPECT_EQ(Command("SITE pass fresh " + std::string(100, 'n')), "250 Password has been successfully changed");
    EXPECT_EQ(Command("SITE PASS " + std::string(100, 'n') + " fresh"), "250 Password has been successfully changed");
    TRawClient again(host.Port());
    again.Reply();
    again.Command("USER bob");
    EXPECT_EQ(again.Command("PASS pw"), "530 Invalid password. Not logged in");
    EXPECT_EQ(again.Command("PASS fresh"), "230 User bob logged in successfully **");
}

TEST_F(SiteCommands, PasswordOfAnonymous) {
    host.AddAccount(TTestHost::Account("anonymous", "*", home.string()));
    TRawClient anonymous(host.Port());
    ASSERT_EQ(anonymous.Login("anonymous", "me@example.org"), "230 User anonymous logged in successfully **");
    EXPECT_EQ(anonymous.Command("SITE PASS me@example.org x"), "550 Command not applicable for anonymous user");
}

TEST_F(SiteCommands, RightsShownAndChanged) {
    Write("a.txt");
    EXPECT_EQ(Command("SITE RIGHTS"), "250 Current rights are R+W+L+D+");
    EXPECT_EQ(Command("SITE RIGHTS R-W+"), "250 Done");
    EXPECT_EQ(Command("SITE RIGHTS"), "250 Current rights are R-W+L+D+");
    // From the next command on the session works with the new rights.
    EXPECT_EQ(Command("RETR a.txt"), "550 Access denied");
    EXPECT_EQ(Command("SIZE a.txt"), "550 Access denied");
    EXPECT_EQ(Command("SITE RIGHTS d-l-"), "250 Done");
    EXPECT_EQ(Command("DELE a.txt"), "550 Access denied");
    // The file holds them for the next login.
    TRawClient again(host.Port());
    ASSERT_EQ(again.Login("bob", "pw"), "230 User bob logged in successfully **");
    EXPECT_EQ(again.Command("SITE RIGHTS"), "250 Current rights are R-W+L-D-");
    EXPECT_EQ(again.Command("SITE RIGHTS R+"), "250 Done");
    EXPECT_EQ(again.Command("SIZE a.txt"), "213 3");
}

TEST_F(SiteCommands, RightsErrors) {
    struct TCase {
        const char* line;
        const char* reply;
    };
    const TCase cases[] = {
        {"SITE RIGHTS R+W", "501 Error: Invalid value with RIGHTS command"},
        {"SITE RIGHTS R+W*", "501 Error: Invalid sign"},
        {"SITE RIGHTS X+", "501 Error: Invalid parameter"},
    };
    for (const TCase& c : cases) EXPECT_EQ(Command(c.line), c.reply) << c.line;
    EXPECT_EQ(Command("SITE RIGHTS"), "250 Current rights are R+W+L+D+");
}

}  // namespace
}  // namespace pellorin::test
