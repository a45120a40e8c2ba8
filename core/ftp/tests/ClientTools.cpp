#include "core/ftp/tests/ClientTools.h"

#include <sys/wait.h>

#include <fstream>
#include <random>
#include <vector>

namespace pellorin::test {

namespace {

std::string Limited(const std::string& command, int timeLimitSeconds) {
    return "timeout " + std::to_string(timeLimitSeconds) + " sh -c " + ShellQuoted(command);
}

int ExitCodeOf(int status) {
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TRunResult RunCommand(const std::string& command, int timeLimitSeconds) {
    TRunResult result;
    int exitCode = StreamCommand(
        command + " 2>&1", [&](std::string_view bytes) { result.Output.append(bytes); }, timeLimitSeconds);
    result.ExitCode = exitCode;
    return result;
}

int StreamCommand(const std::string& command, const std::function<void(std::string_view)>& consumer,
                  int timeLimitSeconds) {
    std::FILE* pipe = ::popen(Limited(command, timeLimitSeconds).c_str(), "r");
    if (pipe == nullptr) return -1;
    std::vector<char> block(1 << 20);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), pipe)) > 0) consumer(std::string_view(block.data(), n));
    return ExitCodeOf(::pclose(pipe));
}

void WritePatternFile(const std::filesystem::path& path, std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        unsigned value = generator() % 300;
        c = value >= 256 ? "\r\n\0"[value % 3] : static_cast<char>(value);
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pellorin::test
