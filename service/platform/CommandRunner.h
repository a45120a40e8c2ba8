#pragma once
// Runs a helper program (systemctl) and collects what it says.
//
// The program is started directly, without a shell, with standard input from
// /dev/null; standard output and errors are collected together (the first
// 64 KiB, the rest is read and dropped so the program never blocks). A
// program that runs past the time-out is killed and raises
// ERROR_SERVICE_REQUEST_TIMEOUT; one that cannot be started raises the
// service error of its errno (ENOENT: ERROR_FILE_NOT_FOUND).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace pellorin {

struct TCommandResult {
    int ExitCode = 0;  // 128 + signal number when a signal ended it
    std::string Output;
};

// Runs argv: argv[0] is the program, found in the folders of PATH when it
// holds no slash.
using TCommandRunner = std::function<TCommandResult(const std::vector<std::string>& argv)>;

TCommandResult RunCommand(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeOut = std::chrono::minutes(2));

}  // namespace pellorin
