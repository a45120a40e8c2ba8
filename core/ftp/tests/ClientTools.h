#pragma once
// Test helper: running the real FTP clients (curl, lftp, python3) against a
// test host. Every command runs under coreutils' timeout, so a client that
// hangs fails the test instead of stopping it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pellorin::test {

// What a finished command left behind.
struct TRunResult {
    int ExitCode = -1;   // the command's exit code; 124 when it timed out
    std::string Output;  // standard output and error together
};

// Runs a command line of /bin/sh with a time limit.
TRunResult RunCommand(const std::string& command, int timeLimitSeconds = 120);

// Runs a command line of /bin/sh with a time limit and hands its standard
// output to consumer piece by piece (standard error goes to the test's own);
// the exit code.
int StreamCommand(const std::string& command, const std::function<void(std::string_view)>& consumer,
                  int timeLimitSeconds = 300);

// The text in single quotes for /bin/sh.
std::string ShellQuoted(const std::string& text);

// A file of size bytes of a fixed pseudo-random pattern, with CR, LF and
// NUL bytes among them.
void WritePatternFile(const std::filesystem::path& path, std::size_t size, unsigned seed = 1);

}  // namespace pellorin::test
