// LIST and NLST against a real session: line layouts to the column, masks
// and directory arguments, the name list, and the replies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "core/ftp/platform/FileSystem.h"
#include "core/ftp/tests/TransferFixture.h"

namespace pellorin::test {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm Today() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts;
}

TFileTime LocalMoment(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

std::string RightAligned(const std::string& text, size_t width) { return std::string(width - text.size(), ' ') + text; }

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::vector<std::string> LinesOf(const std::string& data) {
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = data.find("\r\n", start)) != std::string::npos) {
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, data.size()) << "listing does not end with CR LF";
    return lines;
}

// Names of UNIX-style lines (from column 56), sorted.
std::vector<std::string> UnixNames(const std::string& data) {
    std::vector<std::string> names;
    for (const std::string& line : LinesOf(data)) names.push_back(line.substr(55));
    std::sort(names.begin(), names.end());
    return names;
}

class ListingSession : public TransferSession {
protected:
    void MakeFile(const std::string& name, size_t size, TFileTime time) {
        WriteTextFile(home / name, std::string(size, 'x'));
        SetFileTimes(PathOf(name), time);
    }
    void MakeDir(const std::string& name) { std::filesystem::create_directories(home / name); }
};

TEST_F(ListingSession, UnixLinesPutEveryFieldInItsColumn) {
    std::tm today = Today();
    MakeFile("a.txt", 1234, LocalMoment(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 9, 5));
    MakeFile("old.txt", 5, LocalMoment(2001, 3, 4, 10, 0));
    MakeDir("sub");
    TRawClient client = LoggedIn();
    TTransfer list = Download(client, "LIST");
    EXPECT_EQ(list.Opening, "150 Opening binary data connection");
    EXPECT_EQ(list.Closing, "226 Transfer complete");

    std::map<std::string, std::string> lines;
    for (const std::string& line : LinesOf(list.Data)) lines[line.substr(55)] = line;
    const std::string todayText = std::string(kMonths[today.tm_mon]) + " " + TwoDigits(today.tm_mday);
    EXPECT_EQ(lines["a.txt"], "-rw-r--r--   1 user     group" + RightAligned("1234", 12) + " " + todayText + " 09:05 a.txt");
    EXPECT_EQ(lines["old.txt"], "-rw-r--r--   1 user     group" + RightAligned("5", 12) + " Mar 04  2001 old.txt");
    EXPECT_EQ(lines["sub"].substr(0, 41), "drw-r--r--   1 user     group" + RightAligned("0", 12));
    EXPECT_EQ(lines[".."].substr(0, 10), "drw-r--r--");
    EXPECT_EQ(lines.size(), 4u) << list.Data;  // never "."
}

TEST_F(ListingSession, WindowsLinesPutEveryFieldInItsColumn) {
    host.Registry().SetSystemType(0);
    MakeFile("pm.txt", 1234, LocalMoment(2001, 3, 4, 18, 13));
    MakeFile("midnight.txt", 0, LocalMoment(1999, 12, 31, 0, 30));
    MakeFile("noon.txt", 7, LocalMoment(2024, 7, 9, 12, 0));
    MakeDir("folder");
    SetFileTimes(PathOf("folder"), LocalMoment(2010, 1, 2, 3, 4));
    // Thirteen digits do not fit the twelve of the size field.
    WriteTextFile(home / "huge.bin", "");
    ASSERT_EQ(::truncate(PathOf("huge.bin").c_str(), 1000000000000LL), 0);
    SetFileTimes(PathOf("huge.bin"), LocalMoment(2020, 11, 30, 23, 59));

    TRawClient client = LoggedIn();
    TTransfer list = Download(client, "LIST");
    std::map<std::string, std::string> lines;
    for (const std::string& line : LinesOf(list.Data)) lines[line.substr(42)] = line;
    const std::string blanks12(12, ' ');
    EXPECT_EQ(lines["pm.txt"], "03-04-01  06:13PM" + blanks12 + RightAligned("1234", 12) + " pm.txt");
    EXPECT_EQ(lines["midnight.txt"], "12-31-99  12:30AM" + blanks12 + RightAligned("0", 12) + " midnight.txt");
    EXPECT_EQ(lines["noon.txt"], "07-09-24  12:00PM" + blanks12 + RightAligned("7", 12) + " noon.txt");
    EXPECT_EQ(lines["huge.bin"], "11-30-20  11:59PM" + blanks12 + "999999999999 huge.bin");
    EXPECT_EQ(lines["folder"], "01-02-10  03:04AM       <DIR>" + blanks12 + " folder");
    EXPECT_EQ(lines[".."].substr(17), "       <DIR>" + blanks12 + " ..");
    EXPECT_EQ(lines.size(), 6u) << list.Data;
}

TEST_F(ListingSession, MasksAndDirectoryArguments) {
    for (const char* name : {"a.txt", "b.txt", "ab.txt", "c.doc", "noext", "sub/x.txt", "sub/y.doc", "sub/deep/z.txt"})
        WriteTextFile(home / name, "1");
    using Names = std::vector<std::string>;
    const Names all = {"..", "a.txt", "ab.txt", "b.txt", "c.doc", "noext", "sub"};
    const Names subAll = {"..", "deep", "x.txt", "y.doc"};
    struct Case {
        std::string Arg;
        Names Expected;
    } cases[] = {
        {"", all},
        {"-al", all},
        {"-AL", all},
        {"*.*", all},
        {"-l", {}},
        {"-la", {}},
        {"*.txt", {"a.txt", "ab.txt", "b.txt"}},
        {"?.txt", {"a.txt", "b.txt"}},
        {"[ab].txt", {"a.txt", "b.txt"}},
        {"[!a]*.txt", {"b.txt"}},
        {"[a-b]?.txt", {"ab.txt"}},
        {"A.TXT", {"a.txt"}},
        {"sub", subAll},
        {"SUB", subAll},
        {"/sub/", subAll},
        {"sub/*.txt", {"x.txt"}},
        {"sub\\*.doc", {"y.doc"}},
        {"sub/", subAll},
        {"sub/deep", {"..", "z.txt"}},
        {"nosuch/*.txt", {}},
        {"nosuch", {}},
    };
    TRawClient client = LoggedIn();
    for (const Case& c : cases) {
        TTransfer list = Download(client, c.Arg.empty() ? "LIST" : "LIST " + c.Arg);
        EXPECT_EQ(list.Closing, "226 Transfer complete") << c.Arg;
        EXPECT_EQ(UnixNames(list.Data), c.Expected) << c.Arg;
        EXPECT_EQ(client.Command("PWD"), "257 \"/\" is working directory") << c.Arg;
    }
    // From below the root, a directory argument leaves the session where it was.
    EXPECT_EQ(client.Command("CWD sub"), "250 Requested file action OK, completed");
    EXPECT_EQ(UnixNames(Download(client, "LIST /").Data), all);
    EXPECT_EQ(UnixNames(Download(client, "LIST deep").Data), Names({"..", "z.txt"}));
    EXPECT_EQ(client.Command("PWD"), "257 \"/sub/\" is working directory");
    EXPECT_EQ(UnixNames(Download(client, "LIST").Data), subAll);
}

TEST_F(ListingSession, NameListIgnoresTheArgumentAndDoesNotReRead) {
    WriteTextFile(home / "a.txt", "1");
    WriteTextFile(home / "b.doc", "1");
    TRawClient client = LoggedIn();
    client.Command("PWD");  // the login has read the folder by now
    WriteTextFile(home / "late.txt", "1");
    for (const char* command : {"NLST", "NLST *.txt", "NLST -l"}) {
        TTransfer names = Download(client, command);
        EXPECT_EQ(names.Opening, "150 Opening binary data connection");
        EXPECT_EQ(names.Closing, "226 Transfer complete");
        std::vector<std::string> lines = LinesOf(names.Data);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, std::vector<std::string>({"..", "a.txt", "b.doc"})) << command;
    }
    Download(client, "LIST");  // reads the folder again
    std::vector<std::string> lines = LinesOf(Download(client, "NLST").Data);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "late.txt"), lines.end());
}

TEST_F(ListingSession, RefusalsComeBeforeTheOpeningReply) {
    AddAccount("nolist", [](TUser& user) { user.ListAccess = false; });
    TRawClient noList = LoggedIn("nolist");
    EXPECT_EQ(noList.Command("LIST"), "550 Access denied");
    EXPECT_EQ(noList.Command("NLST"), "550 Access denied");

    host.Registry().SetPassiveOnly(true);
    TRawClient client = LoggedIn();
    EXPECT_EQ(client.Command("LIST"), "425 This server accepts only passive connections");
    EXPECT_EQ(client.Command("NLST"), "425 This server accepts only passive connections");
    EXPECT_EQ(Download(client, "LIST").Closing, "226 Transfer complete");
}

TEST_F(ListingSession, TypeRestartOffsetAndActiveMode) {
    WriteTextFile(home / "a.txt", "1");
    TRawClient client = LoggedIn();
    const std::string whole = Download(client, "LIST").Data;

    EXPECT_EQ(client.Command("TYPE A"), "200 Type set to ASCII");
    EXPECT_EQ(client.Command("REST 10"), "350 Restarting from 10 bytes");
    TTransfer rest = Download(client, "LIST");
    EXPECT_EQ(rest.Opening, "150 Opening ASCII data connection");
    EXPECT_EQ(rest.Data, whole.substr(10));
    EXPECT_EQ(Download(client, "LIST").Data, whole);  // the offset served one transfer

    TRawListener listener;
    EXPECT_EQ(client.Command("PORT " + listener.PortArgument()), "200 Port command successful");
    EXPECT_EQ(client.Command("NLST"), "150 Opening ASCII data connection");
    TRawSocket data = listener.Accept();
    EXPECT_EQ(data.ReadAll(), "..\r\na.txt\r\n");
    EXPECT_EQ(client.Reply(), "226 Transfer complete");
}

TEST_F(ListingSession, FailedDataConnection) {
    TRawClient client = LoggedIn();
    int closedPort;
    {
        TRawListener gone;
        closedPort = gone.Port();
    }
    EXPECT_EQ(client.Command("PORT 127,0,0,1," + std::to_string(closedPort / 256) + "," +
                             std::to_string(closedPort % 256)),
              "200 Port command successful");
    EXPECT_EQ(client.Command("LIST"), "150 Opening binary data connection");
    std::string reply = client.Reply();
    EXPECT_TRUE(reply.starts_with("426 File transfer aborted. ")) << reply;
    EXPECT_NE(reply.find("10061"), std::string::npos) << reply;
    EXPECT_EQ(client.Command("NOOP ABOR"), "226 Abort command successful");  // the session goes on
}

}  // namespace
}  // namespace pellorin::test
