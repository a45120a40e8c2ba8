// Two real processes (config_test_writer) working on one registry file and one
// mutex at the same time.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempRegistryDir.h"
#include "core/config/MsRegIniFile.h"

extern char** environ;

namespace pellorin {
namespace {

constexpr int WritesEach = 200;

pid_t StartWriter(const std::vector<std::string>& args) {
    std::vector<std::string> all{CONFIG_TEST_WRITER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts both writers before waiting for either, so their writes interleave.
void RunTogether(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    pid_t a = StartWriter(first);
    pid_t b = StartWriter(second);
    EXPECT_EQ(WaitExit(a), 0);
    EXPECT_EQ(WaitExit(b), 0);
}

void ExpectAllValues(const std::string& tag) {
    TmsRegIniFile ini("\\Software\\Kestrova\\FTP Server", HKEY_LOCAL_MACHINE, TRegAccess::Read);
    for (int i = 0; i < WritesEach; ++i)
        EXPECT_EQ(ini.ReadString("Stress", tag + std::to_string(i), "<lost>"), std::to_string(i)) << tag << i;
}

TEST(TwoProcesses, WritesUnderTheStoreMutexAreAllKept) {
    test::TTempRegistryDir dir;
    RunTogether({"values", "A", std::to_string(WritesEach)}, {"values", "B", std::to_string(WritesEach)});
    ExpectAllValues("A");
    ExpectAllValues("B");
}

// The file layer keeps every write even when callers hold no mutex.
TEST(TwoProcesses, WritesWithoutTheMutexAreAllKept) {
    test::TTempRegistryDir dir;
    RunTogether({"plain", "A", std::to_string(WritesEach)}, {"plain", "B", std::to_string(WritesEach)});
    ExpectAllValues("A");
    ExpectAllValues("B");
}

TEST(TwoProcesses, MutexSerialisesProcesses) {
    test::TTempRegistryDir dir;
    std::string counter = dir.Path() + "/counter";
    std::ofstream(counter) << 0;
    RunTogether({"count", counter, std::to_string(WritesEach)}, {"count", counter, std::to_string(WritesEach)});
    long value = -1;
    std::ifstream(counter) >> value;
    EXPECT_EQ(value, 2 * WritesEach);
}

}  // namespace
}  // namespace pellorin
