#include "core/ftp/platform/BeneathDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core/base/Exception.h"
#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

std::string Joined(const std::vector<std::string>& path, std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += (i ? "/" : "") + path[i];
    return text;
}

[[noreturn]] void RaiseFileError(const char* what, const std::string& name, int error) {
    throw Exception(std::string(what) + " " + name + ": " + std::strerror(error));
}

// Opens relative (below base) as a directory. The kernel refuses with EXDEV
// or ELOOP any resolution, through ".." or a symbolic link, that would leave
// base.
int OpenBelow(int base, const std::string& relative) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* name = relative.empty() ? "." : relative.c_str();
    int fd;
    do fd = static_cast<int>(::syscall(SYS_openat2, base, name, &how, sizeof how));
    while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return fd;
}

bool IsRefusal(int error) { return error == EXDEV || error == ELOOP || error == ENOENT; }

// The name of the entry of dir that equals name without regard to case; name
// itself when it exists literally or nothing matches.
std::string EntryName(int dir, const std::string& name) {
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    int listFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (list == nullptr) {
        if (listFd >= 0) ::close(listFd);
        return name;
    }
    std::string found = name;
    while (dirent* entry = ::readdir(list)) {
        if (SameText(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(list);
    return found;
}

// A new file with a unique ".ms" name in dir; removed again unless Commit
// renames it over its target.
class TTemporarySibling {
public:
    explicit TTemporarySibling(int dir) : FDir(dir) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < 100 && !FFile.Valid(); ++attempt) {
            FName = ".ms";
            for (int i = 0; i < 6; ++i) FName += kLetters[random() % (sizeof kLetters - 1)];
            FFile.Reset(::openat(dir, FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (!FFile.Valid() && errno != EEXIST) break;
        }
    }
    ~TTemporarySibling() {
        FFile.Reset();
        if (!FCommitted && !FName.empty()) ::unlinkat(FDir, FName.c_str(), 0);
    }
    TTemporarySibling(const TTemporarySibling&) = delete;
    TTemporarySibling& operator=(const TTemporarySibling&) = delete;

    int File() const { return FFile.Get(); }
    bool Valid() const { return FFile.Valid(); }

    // Closes the file and renames it to target; errno describes a failure.
    bool Commit(const std::string& target) {
        int closed = ::close(FFile.Release());
        if (closed != 0) return false;
        if (::renameat(FDir, FName.c_str(), FDir, target.c_str()) != 0) return false;
        FCommitted = true;
        return true;
    }

private:
    int FDir;
    std::string FName;
    TUniqueFd FFile;
    bool FCommitted = false;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

TBeneathDir::TBeneathDir(const std::string& path)
    : FBase(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!FBase.Valid()) throw Exception("Error setting the directory");
}

TUniqueFd TBeneathDir::OpenDirectory(const std::vector<std::string>& path, std::size_t depth) {
    std::string reached;
    TUniqueFd dir(OpenBelow(FBase.Get(), reached));
    for (std::size_t i = 0; i < depth && dir.Valid(); ++i) {
        std::string name = EntryName(dir.Get(), path[i]);
        std::string next = reached.empty() ? name : reached + "/" + name;
        int fd = OpenBelow(FBase.Get(), next);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(dir.Get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                RaiseFileError("Error creating directory", Joined(path, i + 1), errno);
            fd = OpenBelow(FBase.Get(), next);
        }
        if (fd < 0 && !IsRefusal(errno)) RaiseFileError("Error opening directory", Joined(path, i + 1), errno);
        dir.Reset(fd);
        reached = next;
    }
    return dir;
}

TBeneathResult TBeneathDir::MakeDirectory(const std::vector<std::string>& path) {
    return OpenDirectory(path, path.size()).Valid() ? TBeneathResult::Done : TBeneathResult::Refused;
}

TBeneathResult TBeneathDir::WriteFile(const std::vector<std::string>& path, const TContentReader& content,
                                      std::time_t modified) {
    if (path.empty()) return TBeneathResult::Refused;
    TUniqueFd dir = OpenDirectory(path, path.size() - 1);
    if (!dir.Valid()) return TBeneathResult::Refused;
    std::string target = EntryName(dir.Get(), path.back());
    std::string shown = Joined(path, path.size());

    TTemporarySibling file(dir.Get());
    if (!file.Valid()) RaiseFileError("Error creating file", shown, errno);
    char buffer[65536];
    while (std::size_t got = content(buffer, sizeof buffer))
        if (!WriteAll(file.File(), buffer, got)) RaiseFileError("Error writing file", shown, errno);
    if (::fsync(file.File()) != 0) RaiseFileError("Error writing file", shown, errno);
    if (modified != 0) {
        timespec times[2] = {{0, UTIME_NOW}, {modified, 0}};
        ::futimens(file.File(), times);
    }
    if (!file.Commit(target)) RaiseFileError("Error writing file", shown, errno);
    return TBeneathResult::Done;
}

}  // namespace pellorin
