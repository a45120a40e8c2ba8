// The log file's name and line form, and the program's command line.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "core/base/InOutError.h"
#include "core/config/tests/TempRegistryDir.h"
#include "service/LocalTimeText.h"
#include "service/ServiceLogFile.h"
#include "service/ServiceProgram.h"
#include "service/tests/NtTestSupport.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

std::tm Moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return when;
}

TEST(ServiceLogFile, NameAndLineInTheCLocale) {
    std::setlocale(LC_TIME, "C");
    const std::tm when = Moment(2025, 3, 4, 7, 5, 9);
    EXPECT_EQ(LogFileName("/opt/pellorin/", when), "/opt/pellorin/_logs/20250304.txt");
    EXPECT_EQ(LogLineText("FTP Server stopped", when), "03/04/25 07:05:09 - FTP Server stopped");
    EXPECT_EQ(LongTimeText(Moment(2025, 12, 31, 23, 59, 58)), "23:59:58");
}

TEST(ServiceLogFile, AppendsLinesEndedByCarriageReturnAndLineFeed) {
    test::TProgramFolder folder;
    const std::string file = (folder.LogFolder() / "20250304.txt").string();
    AppendLogLine(file, "first");
    AppendLogLine(file, "second line");
    EXPECT_EQ(test::ReadFile(file), "first\r\nsecond line\r\n");
}

TEST(ServiceLogFile, AMissingLogFolderIsAnErrorAndIsNotCreated) {
    test::TProgramFolder folder(false);
    const std::string file = (folder.LogFolder() / "20250304.txt").string();
    try {
        AppendLogLine(file, "line");
        FAIL() << "no error";
    } catch (const EInOutError& error) {
        EXPECT_NE(error.Message().find(file), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(fs::exists(folder.LogFolder()));
}

TEST(ServiceProgramOptions, CommandLines) {
    struct TCase {
        std::vector<std::string> Args;
        bool Foreground;
        std::string ProgramPath;  // "-" for none
        int Port;                 // -1 for none
    };
    const TCase cases[] = {
        {{}, false, "-", -1},
        {{"--foreground"}, true, "-", -1},
        {{"--program-path", "/srv/ftp/", "--port", "2121"}, false, "/srv/ftp/", 2121},
        {{"--port", "0", "--foreground"}, true, "-", 0},
        {{"--port", "65535"}, false, "-", 65535},
    };
    for (const TCase& c : cases) {
        TServiceProgramOptions options = ParseServiceProgramOptions(c.Args);
        EXPECT_EQ(options.Foreground, c.Foreground);
        EXPECT_EQ(options.ProgramPath.value_or("-"), c.ProgramPath);
        EXPECT_EQ(options.Port.value_or(-1), c.Port);
    }
    const std::vector<std::string> wrong[] = {
        {"--port"}, {"--port", "65536"}, {"--port", "-1"}, {"--port", "21x"}, {"--program-path"},
        {"--program-path", ""}, {"--verbose"}, {"foreground"},
    };
    for (const auto& args : wrong) EXPECT_THROW(ParseServiceProgramOptions(args), EUsageError) << args[0];
}

}  // namespace
}  // namespace pellorin
