// DELE, MKD, RMD, RNFR, RNTO, SIZE, MDTM and the informational commands
// against a real listener, with the exact replies.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/ftp/FileTimeText.h"
#include "core/ftp/platform/FileSystem.h"
#include "core/ftp/platform/ShellLink.h"
#include "core/ftp/tests/CommandFixture.h"

namespace pellorin::test {
namespace {

namespace fs = std::filesystem;

const std::string kDone = "250 Requested file action OK, completed";
const std::string kMade = "257 Requested file action OK, completed";
const std::string kNotTaken = "550 Requested action not taken";
const std::string kDenied = "550 Access denied";
const std::string kSyntax = "501 Syntax error in parameters or arguments";

using FileCommands = CommandSession;

TEST_F(FileCommands, RightsAreCheckedFirst) {
    TRawClient none = LoggedInAs("nobody", [](TUser& user) {
        user.ReadAccess = user.WriteAccess = user.DeleteAccess = false;
    });
    for (const char* line : {"DELE x", "DELE", "MKD x", "XMKD x", "RMD x", "XRMD", "RNFR x", "RNTO x", "SIZE x",
                             "SIZE", "MDTM 20010203040506 x"})
        EXPECT_EQ(none.Command(line), kDenied) << line;
    // A query needs no right beyond the login.
    EXPECT_EQ(none.Command("MDTM x"), "550 File not found");
}

TEST_F(FileCommands, MissingArguments) {
    for (const char* line : {"DELE", "MKD", "RMD", "RNFR", "RNTO", "SIZE", "MDTM", "MDTM   "})
        EXPECT_EQ(Command(line), kSyntax) << line;
}

TEST_F(FileCommands, DeleteFilesTreesAndWildcards) {
    Write("a.txt");
    Write("x.tmp");
    Write("y.TMP");
    Write("keep.txt");
    Write("tree/sub/deep.txt");
    EXPECT_EQ(Command("DELE a.txt"), kDone);
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_EQ(Command("DELE tree"), kDone);
    EXPECT_FALSE(Exists("tree"));
    EXPECT_EQ(Command("DELE *.tmp"), kDone);
    EXPECT_FALSE(Exists("x.tmp"));
    EXPECT_FALSE(Exists("y.TMP"));
    EXPECT_TRUE(Exists("keep.txt"));
    EXPECT_EQ(Command("DELE a.txt"), kNotTaken);
}

TEST_F(FileCommands, DeleteNeverLeavesTheTree) {
    Write("keep.txt");
    fs::path outside = host.MakeFolder("homes/outside.txt");
    for (const char* line : {"DELE ..", "DELE .", "DELE /", "DELE ../outside.txt", "DELE c:/x",
                             "DELE .*"})
        EXPECT_EQ(Command(line), kNotTaken) << line;
    EXPECT_TRUE(fs::exists(home / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside));
    // A wildcard takes the folder's entries, never the folder or its parent.
    EXPECT_EQ(Command("DELE *"), kDone);
    EXPECT_TRUE(fs::is_directory(home));
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(FileCommands, DeleteOfAShortcutEntryIsRefused) {
    fs::path elsewhere = host.MakeFolder("elsewhere");
    WriteTextFile(elsewhere / "report.txt", "r");
    CreateShortcut((home / "Docs.lnk").string(), elsewhere.string());
    CreateShortcut((home / "report.lnk").string(), (elsewhere / "report.txt").string());
    Reread();
    EXPECT_EQ(Command("DELE Docs"), kDenied);
    EXPECT_EQ(Command("DELE report.txt"), kDenied);
    EXPECT_TRUE(fs::exists(elsewhere / "report.txt"));
}

TEST_F(FileCommands, MakeDirectories) {
    EXPECT_EQ(Command("MKD a/b/c"), kMade);
    EXPECT_TRUE(fs::is_directory(home / "a/b/c"));
    EXPECT_EQ(Command("MKD a/b/c"), kMade);  // existing: no error
    EXPECT_EQ(Command("CWD a"), kDone);
    EXPECT_EQ(Command("XMKD d\\e"), kMade);
    EXPECT_TRUE(fs::is_directory(home / "a/d/e"));
    EXPECT_EQ(Command("MKD /top"), kMade);
    EXPECT_TRUE(fs::is_directory(home / "top"));
    EXPECT_EQ(Command("MKDIR new"), kMade);
    EXPECT_TRUE(fs::is_directory(home / "a/new"));
}

TEST_F(FileCommands, MakeDirectoryRefusals) {
    // A shortcut to a file: it is listed under the file's own name, so "x" is
    // no entry and MKD reaches the shortcut check. Re-read so the view does not
    // depend on when the login's first read ran.
    fs::path elsewhere = host.MakeFolder("elsewhere");
    std::ofstream(elsewhere / "report.txt") << "r";
    CreateShortcut((home / "x.lnk").string(), (elsewhere / "report.txt").string());
    Reread();
    const std::string notTaken = "550 Requested action not taken: ";
    EXPECT_EQ(Command("MKD x"), notTaken + "An attempt to create a folder via shortcut.");
    EXPECT_EQ(Command("MKD x/y"), notTaken + "An attempt to create a folder via shortcut.");
    EXPECT_FALSE(fs::exists(home / "x"));
    EXPECT_EQ(Command("MKD new/x"), kMade);
    for (const char* line : {"MKD ../y", "MKD a/../../y", "MKD c:x", "MKD ./a"})
        EXPECT_EQ(Command(line), notTaken + "Error setting the directory") << line;
    EXPECT_FALSE(fs::exists(home.parent_path() / "y"));
    // Longer than 255 characters: refused, never cut to another name.
    EXPECT_EQ(Command("MKD " + std::string(256, 'a')), notTaken + "Error setting the directory");
    EXPECT_EQ(Command("MKD " + std::string(150, 'a')), kMade);
}

TEST_F(FileCommands, RemoveDirectories) {
    Write("full/a.txt");
    fs::create_directories(home / "empty/inner");
    EXPECT_EQ(Command("RMD full"), kNotTaken);
    EXPECT_TRUE(fs::exists(home / "full/a.txt"));
    EXPECT_EQ(Command("RMD empty/inner"), kDone);
    EXPECT_EQ(Command("XRMD empty"), kDone);
    EXPECT_FALSE(Exists("empty"));
    for (const char* line : {"RMD missing", "RMD ..", "RMD /", "RMD full/a.txt", "RMD ../homes"})
        EXPECT_EQ(Command(line), kNotTaken) << line;
    EXPECT_TRUE(fs::is_directory(home));
}

TEST_F(FileCommands, RemoveDirectoryKeepsTheRoot) {
    for (const char* line : {"RMD /", "RMD ..", "RMD ../", "XRMD \\"}) EXPECT_EQ(Command(line), kNotTaken) << line;
    EXPECT_TRUE(fs::is_directory(home));
}

TEST_F(FileCommands, RemoveDirectoryDoesNotRemoveASymbolicLink) {
    fs::path elsewhere = host.MakeFolder("elsewhere");
    fs::create_directory_symlink(elsewhere, home / "linked");
    EXPECT_EQ(Command("RMD linked"), kNotTaken);
    EXPECT_TRUE(fs::is_symlink(home / "linked"));
    EXPECT_TRUE(fs::is_directory(elsewhere));
}

TEST_F(FileCommands, RenameSequence) {
    Write("a.txt", "A");
    Write("exists.txt", "E");
    EXPECT_EQ(Command("RNTO b.txt"), "503 Bad sequence of commands");
    EXPECT_EQ(Command("RNFR a.txt"), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO b.txt"), kDone);
    EXPECT_EQ(ReadTextFile(home / "b.txt"), "A");
    EXPECT_EQ(Command("RNTO c.txt"), "503 Bad sequence of commands");

    EXPECT_EQ(Command("RNFR b.txt"), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO exists.txt"), "553 File exists.txt already exists");
    EXPECT_EQ(Command("RNTO Exists.TXT"), "553 File Exists.TXT already exists");
    fs::create_directory(home / "sub");
    Reread();
    EXPECT_EQ(Command("RNTO sub/new.txt"), kDone);  // into another directory of the tree
    EXPECT_EQ(ReadTextFile(home / "sub/new.txt"), "A");

    EXPECT_EQ(Command("RNFR exists.txt"), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO sub"), kDone);  // an existing directory receives it
    EXPECT_TRUE(fs::exists(home / "sub/exists.txt"));
}

TEST_F(FileCommands, FailedRenameCanBeRetried) {
    EXPECT_EQ(Command("RNFR later.txt"), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO done.txt"), "553 Requested action not taken");
    Write("later.txt", "L");
    EXPECT_EQ(Command("RNTO done.txt"), kDone);
    EXPECT_EQ(ReadTextFile(home / "done.txt"), "L");
}

TEST_F(FileCommands, RenameRefusals) {
    Write("a.txt");
    fs::path elsewhere = host.MakeFolder("elsewhere");
    CreateShortcut((home / "x.lnk").string(), elsewhere.string());
    Reread();
    EXPECT_EQ(Command("RNFR x.lnk"), "550 Renaming of shortcuts is not allowed");
    EXPECT_EQ(Command("RNTO y.txt"), "503 Bad sequence of commands");  // the refused source is gone
    EXPECT_EQ(Command("RNFR a.txt"), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO y.lnk"), "501 Renaming to .lnk files not allowed");
    EXPECT_EQ(Command("RNTO y.LNK.txt"), "501 Renaming to .lnk files not allowed");
    EXPECT_EQ(Command("RNTO c:y.txt"), "501 File name cannot contain a \":\"");
    EXPECT_EQ(Command("RNTO missing/y.txt"), "553 Requested action not taken");
    EXPECT_TRUE(fs::exists(home / "a.txt"));
    // The name of a shortcut entry reaches the target, which is not renamed.
    EXPECT_EQ(Command("RNFR x"), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO z"), kDenied);
    EXPECT_TRUE(fs::is_directory(elsewhere));
    EXPECT_EQ(Command("RNFR .."), "350 Requested file action pending further information");
    EXPECT_EQ(Command("RNTO z"), "503 Bad sequence of commands");
}

TEST_F(FileCommands, Sizes) {
    Write("three.txt", "abc");
    Write("empty.txt", "");
    fs::create_directory(home / "dir");
    EXPECT_EQ(Command("SIZE three.txt"), "213 3");
    EXPECT_EQ(Command("SIZE THREE.TXT"), "213 3");
    EXPECT_EQ(Command("SIZE empty.txt"), "213 0");
    EXPECT_EQ(Command("SIZE dir"), "213 0");
    EXPECT_EQ(Command("SIZE t*.txt"), "213 3");
    for (const char* line : {"SIZE missing", "SIZE ..", "SIZE .", "SIZE ../homes", "SIZE .*"})
        EXPECT_EQ(Command(line), kNotTaken) << line;
}

TEST_F(FileCommands, SizeOfAFileOver4GiB) {
    // Sparse: takes no disk space.
    const std::uintmax_t size = (std::uintmax_t{5} << 30) + 7;
    Write("big.bin", "");
    fs::resize_file(home / "big.bin", size);
    EXPECT_EQ(Command("SIZE big.bin"), "213 " + std::to_string(size));
}

TEST_F(FileCommands, ModificationTimeQuery) {
    Write("a.txt");
    const TFileTime when = std::chrono::sys_days{std::chrono::year{2003} / 4 / 5} + std::chrono::hours{6} +
                           std::chrono::minutes{7} + std::chrono::seconds{8} + std::chrono::milliseconds{900};
    SetFileTimes((home / "a.txt").string(), when);
    fs::create_directory(home / "dir");
    EXPECT_EQ(Command("MDTM a.txt"), "213 20030405060708");
    EXPECT_EQ(Command("MDTM A.TXT"), "213 20030405060708");
    EXPECT_EQ(Command("MDTM missing.txt"), "550 File not found");
    EXPECT_EQ(Command("MDTM dir"), "550 File not found");
    EXPECT_EQ(Command("MDTM .."), "550 File not found");
    // A quoted name keeps its quotes and so names no file.
    EXPECT_EQ(Command("MDTM \"a.txt\""), "550 File not found");
    EXPECT_EQ(Command("MDTM \"a.txt"), kSyntax);
}

TEST_F(FileCommands, ModificationTimeSet) {
    Write("a.txt");
    EXPECT_EQ(Command("MDTM 20010203040506 a.txt"), "213 20010203040506");
    std::optional<TFileInfo> info = StatPath((home / "a.txt").string());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(UtcTimeText(info->WriteTime), "20010203040506");
    EXPECT_EQ(Command("MDTM a.txt"), "213 20010203040506");
    EXPECT_EQ(Command("MDTM 19991231 a.txt"), "213 19991231000000");
    EXPECT_EQ(Command("MDTM 2001xx a.txt"), "501 Syntax error in the datetime argument");
    EXPECT_EQ(Command("MDTM 20010230000000 a.txt"), "501 Syntax error in the datetime argument");
    EXPECT_EQ(Command("MDTM 20010203040506 missing.txt"), "550 File not found");
    EXPECT_EQ(Command("MDTM a.txt"), "213 19991231000000");
}

TEST(InfoCommands, RepliesWithoutLogin) {
    TTestHost host;
    TRawClient client(host.Port());
    client.Reply();
    EXPECT_EQ(client.Command("SYST"), "215 UNIX Type: L8");
    EXPECT_EQ(client.Command("NOOP"), "200 OK");
    EXPECT_EQ(client.Command("ALLO 100"), "501 ALLO command not supported");
    EXPECT_EQ(client.Command("STAT"), "502 Command not implemented");
    EXPECT_EQ(client.Command("HELP"),
              "214- The following commands are recognized (* => unimplemented).\n"
              "214-     USER    PORT    RETR    ALLO    DELE    SITE    XMKD    CDUP\n"
              "214-     PASS    PASV    STOR    REST    CWD    *STAT    RMD     XCUP\n"
              "214-     ACCT    TYPE    APPE    RNFR    XCWD    HELP    XRMD    STOU\n"
              "214-     REIN    STRU    SMNT    RNTO    LIST    NOOP    PWD     SIZE\n"
              "214-     QUIT    MODE    SYST    ABOR    NLST    MKD     MDTM   *XPWD\n"
              "214- Please report problems to the server's administrator.\n"
              "214 end");
    const std::string site =
        "214- The following SITE commands are recognized\n214-     ZIP\n214-     UNZIP\n214-     COPY\n"
        "214-     PASS\n214-     STAMP\n214-     DOSSHELL\n214-     EXEC\n214-     RIGHTS\n214 end";
    EXPECT_EQ(client.Command("HELP SITE"), site);
    EXPECT_EQ(client.Command("help site zip"), site);
}

TEST(InfoCommands, WindowsSystemType) {
    TTestHost host;
    host.Registry().SetSystemType(0);
    TRawClient client(host.Port());
    client.Reply();
    EXPECT_EQ(client.Command("SYST"), "215 Windows_NT");
}

}  // namespace
}  // namespace pellorin::test
