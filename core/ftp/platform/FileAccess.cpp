#include "core/ftp/platform/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/base/InOutError.h"
#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

namespace {

[[noreturn]] void RaiseOpenError(const std::string& path, const std::string& reason) {
    throw EInOutError("Cannot open file \"" + path + "\". " + reason);
}

struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // to the end, however far the file grows
    return range;
}

// Who holds the lock that kept us out.
std::string HolderText(int fd, short wanted) {
    struct flock range = WholeFile(wanted);
    if (::fcntl(fd, F_OFD_GETLK, &range) == 0) {
        if (range.l_type == F_WRLCK) return "The file is being uploaded by another session";
        if (range.l_type == F_RDLCK) return "The file is being downloaded by another session";
    }
    return "The file is in use by another session";
}

void Lock(TFileStream& file, const std::string& path, short type) {
    struct flock range = WholeFile(type);
    if (::fcntl(file.Handle(), F_OFD_SETLK, &range) == 0) return;
    if (errno == EAGAIN || errno == EACCES) RaiseOpenError(path, HolderText(file.Handle(), type));
    // ENOLCK, EINVAL, EOPNOTSUPP: the file system keeps no record locks.
}

// Opens without blocking (a named pipe would wait for a writer) and accepts
// regular files only.
std::unique_ptr<TFileStream> OpenRegular(const std::string& path, int flags, unsigned mode) {
    auto file = std::make_unique<TFileStream>(path, flags | O_NONBLOCK | O_NOCTTY, mode);
    struct stat st {};
    if (::fstat(file->Handle(), &st) != 0) RaiseOpenError(path, SysErrorText(errno));
    if (!S_ISREG(st.st_mode)) RaiseOpenError(path, "Not a regular file");
    return file;
}

int UploadFlags(TUploadMode mode) {
    switch (mode) {
        case TUploadMode::Create:
            return O_WRONLY | O_CREAT;  // emptied only once the lock is ours
        case TUploadMode::CreateNew:
            return O_WRONLY | O_CREAT | O_EXCL;
        case TUploadMode::Existing:
        case TUploadMode::Append:
            return O_WRONLY;
    }
    return O_WRONLY;
}

}  // namespace

std::unique_ptr<TFileStream> OpenForDownload(const std::string& path) {
    auto file = OpenRegular(path, O_RDONLY, 0);
    Lock(*file, path, F_RDLCK);
    return file;
}

std::unique_ptr<TFileStream> OpenForUpload(const std::string& path, TUploadMode mode) {
    auto file = OpenRegular(path, UploadFlags(mode), 0666);
    Lock(*file, path, F_WRLCK);
    // Only a file with contents is emptied: ext4 takes a truncation to zero as
    // a file being replaced and writes all its new data out at close, which
    // made the close of a fresh 1 GiB upload wait for the disk.
    if (mode == TUploadMode::Create && file->Size() != 0) file->SetSize(0);
    if (mode == TUploadMode::Append) file->Seek(0, TSeekOrigin::End);
    return file;
}

}  // namespace pellorin
