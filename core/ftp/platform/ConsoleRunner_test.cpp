// The console runner with real processes.
#include "core/ftp/platform/ConsoleRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/base/Exception.h"
#include "core/ftp/TestFolder.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using TLines = std::vector<std::string>;

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : FName(name) {
        const char* old = std::getenv(name);
        FHadValue = old != nullptr;
        if (FHadValue) FOld = old;
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (FHadValue)
            setenv(FName, FOld.c_str(), 1);
        else
            unsetenv(FName);
    }

private:
    const char* FName;
    bool FHadValue = false;
    std::string FOld;
};

// Waits (bounded) for a process that is not our child to end.
bool ProcessEnds(pid_t pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd watch{fd, POLLIN, 0};
    bool ended = ::poll(&watch, 1, 10000) == 1;
    ::close(fd);
    return ended;
}

std::string RunError(const std::function<void()>& run) {
    try {
        run();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no error";
}

class ConsoleRunnerTest : public ::testing::Test {
protected:
    TTestFolder FTemp;
    TScopedEnv FTmpDir{"TMPDIR", FTemp.Path().string()};
    TScopedEnv FComspec{"COMSPEC", ""};

    void ExpectNoOutputFileLeft() { EXPECT_TRUE(fs::is_empty(FTemp.Path())); }
};

TEST_F(ConsoleRunnerTest, ShellCommandOutputAndExitCode) {
    TConsoleResult result = RunShellCommand("echo hello; echo 'to error' 1>&2; printf 'no end'; exit 3", 30000);
    EXPECT_EQ(result.Lines, (TLines{"hello", "to error", "no end"}));
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Signal, 0);
    EXPECT_FALSE(result.Killed);
    ExpectNoOutputFileLeft();
}

TEST_F(ConsoleRunnerTest, CarriageReturnsAndEmptyLinesOfTheOutput) {
    TConsoleResult result = RunShellCommand("printf 'a\\r\\n\\nb\\n'", 30000);
    EXPECT_EQ(result.Lines, (TLines{"a", "", "b"}));
    EXPECT_EQ(result.ExitCode, 0);
}

TEST_F(ConsoleRunnerTest, ChildSeesNoInputAndDefaultSignals) {
    // A server ignores SIGPIPE; its console programs must not inherit that.
    auto previous = ::signal(SIGPIPE, SIG_IGN);
    TConsoleResult result = RunShellCommand("cat; echo read done; kill -PIPE $$", 30000);
    ::signal(SIGPIPE, previous);
    EXPECT_EQ(result.Lines, (TLines{"read done"}));
    EXPECT_EQ(result.Signal, SIGPIPE);
    EXPECT_EQ(result.ExitCode, -1);
}

TEST_F(ConsoleRunnerTest, ComspecNamesTheInterpreter) {
    fs::path interpreter = FTemp / "interp";
    WriteTextFile(interpreter, "#!/bin/sh\necho \"interp [$1] [$2]\"\n");
    fs::permissions(interpreter, fs::perms::owner_all);
    TConsoleResult result;
    {
        TScopedEnv comspec("COMSPEC", interpreter.string());
        result = RunShellCommand("dir /w", 30000);
    }
    EXPECT_EQ(result.Lines, (TLines{"interp [-c] [dir /w]"}));
    fs::remove(interpreter);
    ExpectNoOutputFileLeft();
}

TEST_F(ConsoleRunnerTest, ProgramLineRunsTheFirstWordWithTheRestAsArguments) {
    TConsoleResult result = RunProgramLine("/bin/echo one  \"two  three\" $HOME;", 30000);
    EXPECT_EQ(result.Lines, (TLines{"one two  three $HOME;"}));
    EXPECT_EQ(result.ExitCode, 0);
}

TEST_F(ConsoleRunnerTest, SplitsCommandLines) {
    EXPECT_EQ(SplitCommandLine("  a b\t c  "), (TLines{"a", "b\t", "c"}));
    EXPECT_EQ(SplitCommandLine("x \"\" \"y z\"w"), (TLines{"x", "", "y zw"}));
    EXPECT_EQ(SplitCommandLine(""), TLines{});
}

TEST_F(ConsoleRunnerTest, MissingProgramsAndNoPathSearch) {
    EXPECT_EQ(RunError([] { RunProgramLine("/nonexistent/program arg", 30000); }),
              "Error no 2 calling CreateProcess");
    // "echo" is not looked up along PATH: only a file of that name in the
    // working directory would run.
    EXPECT_EQ(RunError([] { RunProgramLine("echo hi", 30000); }), "Error no 2 calling CreateProcess");
    EXPECT_EQ(RunError([] { RunProgramLine("", 30000); }), "Error no 2 calling CreateProcess");
    ExpectNoOutputFileLeft();
}

TEST_F(ConsoleRunnerTest, UnusableTemporaryDirectory) {
    TScopedEnv tmpDir("TMPDIR", (FTemp / "missing").string());
    EXPECT_EQ(RunError([] { RunShellCommand("echo x", 30000); }), "Error creating temporary file");
}

TEST_F(ConsoleRunnerTest, TimeLimitKillsTheProgramAndWhatItStarted) {
    auto start = std::chrono::steady_clock::now();
    TConsoleResult result = RunShellCommand("sleep 30 & echo $!; wait", 2000);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.Killed);
    EXPECT_EQ(result.Signal, SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(20));
    ASSERT_EQ(result.Lines.size(), 1u);
    EXPECT_TRUE(ProcessEnds(std::stoi(result.Lines[0])));
    ExpectNoOutputFileLeft();
}

TEST_F(ConsoleRunnerTest, ZeroTimeLimit) {
    TConsoleResult result = RunShellCommand("sleep 30", 0);
    EXPECT_TRUE(result.Killed);
}

}  // namespace
}  // namespace pellorin
