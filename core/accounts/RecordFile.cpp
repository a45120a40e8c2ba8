#include "core/accounts/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/base/InOutError.h"

namespace pellorin {

namespace {

[[noreturn]] void ThrowFileError(std::string_view what, const std::string& path, int error) {
    throw EInOutError(std::string(what) + " \"" + path + "\": " + std::system_category().message(error));
}

// Owns one descriptor; closes it when it goes out of scope.
class TFileHandle {
public:
    explicit TFileHandle(int fd) : FFd(fd) {}
    ~TFileHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return FFd; }
    // Closes now and reports whether the close succeeded (a late write error
    // can show up here).
    bool Close() {
        int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteAll(int fd, std::string_view contents, const std::string& path) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("Cannot write file", path, errno);
        }
        contents.remove_prefix(static_cast<size_t>(written));
    }
}

// Makes the rename itself durable; a folder that cannot be synced does not
// undo a rename that has happened, so failures are ignored.
void SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    TFileHandle handle(fd);
    ::fsync(handle.Get());
}

void WriteTemporary(TFileHandle& handle, const std::string& tempPath, std::string_view contents, unsigned mode) {
    if (::fchmod(handle.Get(), static_cast<mode_t>(mode)) != 0)
        ThrowFileError("Cannot set mode of file", tempPath, errno);
    WriteAll(handle.Get(), contents, tempPath);
    if (::fsync(handle.Get()) != 0) ThrowFileError("Cannot write file", tempPath, errno);
    if (!handle.Close()) ThrowFileError("Cannot write file", tempPath, errno);
}

}  // namespace

std::optional<std::string> ReadFileIfExists(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        ThrowFileError("Cannot open file", path, errno);
    }
    TFileHandle handle(fd);
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(handle.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowFileError("Cannot read file", path, errno);
        }
        if (got == 0) return contents;
        contents.append(buffer, static_cast<size_t>(got));
    }
}

void ReplaceFile(const std::string& path, std::string_view contents, unsigned mode) {
    std::string folder = FolderOf(path);
    std::string tempPath = folder + "/." + NameOf(path) + ".XXXXXX";
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) ThrowFileError("Cannot create file in folder", folder, errno);
    TFileHandle handle(fd);
    try {
        WriteTemporary(handle, tempPath, contents, mode);
        RenameFile(tempPath, path);
    } catch (...) {
        ::unlink(tempPath.c_str());
        throw;
    }
    SyncFolder(folder);
}

void RenameFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) ThrowFileError("Cannot rename file", from + "\" to \"" + to, errno);
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) ThrowFileError("Cannot delete file", path, errno);
}

bool RecordFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string SiblingPath(const std::string& path, std::string_view name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string(name);
    return path.substr(0, slash + 1) + std::string(name);
}

}  // namespace pellorin
