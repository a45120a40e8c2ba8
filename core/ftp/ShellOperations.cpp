#include "core/ftp/ShellOperations.h"

#include <filesystem>
#include <system_error>

#include "core/ftp/platform/FileOps.h"

namespace pellorin {

namespace {

int RunFileOp(TFileOpFunction function, const std::string& from, const std::string& to) {
    TFileOpHandler handler;
    handler.SetSource(from);
    handler.SetDestination(to);
    try {
        handler.Run(function);
        return 0;
    } catch (const std::exception&) {
        // The shell reports a failed operation as a code; so do we.
        return 1;
    }
}

}  // namespace

int ShellDelete(const std::string& path) { return RunFileOp(TFileOpFunction::Delete, path, ""); }

int ShellMove(const std::string& from, const std::string& to) { return RunFileOp(TFileOpFunction::Move, from, to); }

int ShellCopy(const std::string& from, const std::string& to) { return RunFileOp(TFileOpFunction::Copy, from, to); }

bool RemoveEmptyDirectory(const std::string& local) {
    if (local.empty() || local.find('\0') != std::string::npos) return false;
    std::error_code error;
    // The trailing "/" makes a symbolic link to a directory fail instead of
    // being removed itself.
    if (!std::filesystem::is_directory(local, error)) return false;
    return std::filesystem::remove(local, error) && !error;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace pellorin
