#include "core/ipc/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/OSError.h"
#include "core/ipc/FileHandle.h"
#include "core/ipc/IpcFolders.h"

namespace pellorin {

namespace {

// Opening races only with holders that come and go; each attempt lets one of
// them finish, so a handful of rounds is plenty.
constexpr int MaxOpenAttempts = 100;

std::string BlockPath(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw EOSError(EINVAL);
    return SharedMemoryFolder() + "/" + name;
}

// Never follows a link, and never passes O_CREAT for a file that exists: a
// sticky shared folder may refuse that for a file of another user.
int OpenOrCreate(const std::string& path) {
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fchmod(fd, 0666);  // past the umask: the service and the users share it
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EAGAIN;
    return -1;
}

struct stat StatOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) throw EOSError(errno);
    return st;
}

// A block is a plain file with one name; anything else (a device, a hard link
// to some other file) is never truncated or written.
void CheckPlainFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) throw EOSError(EINVAL);
}

// True while path still names the file open on fd; false once the last holder
// has removed it (possibly replaced by a newer block of the same name).
bool StillNamed(int fd, const std::string& path) noexcept {
    struct stat named {};
    struct stat opened {};
    if (lstat(path.c_str(), &named) != 0 || fstat(fd, &opened) != 0) return false;
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void Flock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) throw EOSError(errno);
    }
}

// With nobody else holding the file, it is new or stale: start from zeros.
void ResetWhenUnheld(int fd, size_t size) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return;
        throw EOSError(errno);
    }
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) throw EOSError(errno);
}

// Opens the file and joins its holders; returns the descriptor holding the
// shared lock on the file the path names.
int JoinBlock(const std::string& path, size_t size) {
    for (int attempt = 0; attempt < MaxOpenAttempts; ++attempt) {
        TFileHandle file(OpenOrCreate(path));
        if (file.Get() < 0) throw EOSError(errno);
        CheckPlainFile(StatOf(file.Get()));
        ResetWhenUnheld(file.Get(), size);
        Flock(file.Get(), LOCK_SH);
        if (!StillNamed(file.Get(), path)) continue;  // its last holder removed it meanwhile
        if (StatOf(file.Get()).st_size < static_cast<off_t>(size) &&
            ftruncate(file.Get(), static_cast<off_t>(size)) != 0)
            throw EOSError(errno);
        return file.Release();
    }
    throw EOSError(EAGAIN);
}

}  // namespace

bool TSharedMemory::FileExists(const std::string& name) {
    struct stat st {};
    return lstat(BlockPath(name).c_str(), &st) == 0;
}

TSharedMemory::TSharedMemory(std::string name, size_t size)
    : FName(std::move(name)), FPath(BlockPath(FName)), FSize(size) {
    if (size == 0) throw EOSError(EINVAL);
    TFileHandle file(JoinBlock(FPath, size));
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    if (view == MAP_FAILED) throw EOSError(errno);
    FMemory = static_cast<uint8_t*>(view);
    FMappingHandle = file.Release();
}

TSharedMemory::~TSharedMemory() {
    munmap(FMemory, FSize);
    // The exclusive lock succeeds only for the last holder; new holders check
    // after locking that the name still leads to their file, so none is lost.
    if (flock(FMappingHandle, LOCK_EX | LOCK_NB) == 0 && StillNamed(FMappingHandle, FPath)) unlink(FPath.c_str());
    close(FMappingHandle);
}

}  // namespace pellorin
