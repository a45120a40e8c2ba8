// Running helper programs: output, exit status, missing programs, time-outs.
#include <gtest/gtest.h>

#include "service/ServiceErrors.h"
#include "service/platform/CommandRunner.h"
#include "service/tests/ServiceTestSupport.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;

TEST(CommandRunner, CollectsOutputErrorsAndExitStatus) {
    TCommandResult result = RunCommand({"sh", "-c", "echo out; echo err >&2; read x || echo no input; exit 3"});
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Output, "out\nerr\nno input\n");
}

TEST(CommandRunner, MissingProgramIsFileNotFound) {
    test::ExpectServiceError([] { RunCommand({"/nonexistent/systemctl", "daemon-reload"}); }, ERROR_FILE_NOT_FOUND);
}

TEST(CommandRunner, ProgramPastItsTimeIsKilled) {
    try {
        RunCommand({"sh", "-c", "exec sleep 60"}, 100ms);
        FAIL() << "no time-out";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ERROR_SERVICE_REQUEST_TIMEOUT);
    }
}

}  // namespace
}  // namespace pellorin
