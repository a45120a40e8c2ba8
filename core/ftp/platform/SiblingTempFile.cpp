#include "core/ftp/platform/SiblingTempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TSiblingTempFile::TSiblingTempFile(std::string targetPath) : FTarget(std::move(targetPath)) {
    if (FTarget.find('\0') != std::string::npos) throw EFileSystemError(EINVAL);
    std::string folder = FolderOf(FTarget);
    FPath = (folder == "/" ? "" : folder) + "/.msXXXXXX";
    FFd = ::mkostemp(FPath.data(), O_CLOEXEC);
    if (FFd < 0) throw EFileSystemError(errno);
}

TSiblingTempFile::~TSiblingTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FCommitted) ::unlink(FPath.c_str());
}

void TSiblingTempFile::Write(const void* data, std::size_t size) {
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(FFd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) throw EFileSystemError(errno);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void TSiblingTempFile::Commit() {
    if (::fsync(FFd) != 0) throw EFileSystemError(errno);
    // close() can report a late write error; it must be seen before the rename.
    int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) throw EFileSystemError(errno);
    if (::rename(FPath.c_str(), FTarget.c_str()) != 0) throw EFileSystemError(errno);
    FCommitted = true;
}

}  // namespace pellorin
