#include "core/ftp/platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

TFileTime TimeOf(const timespec& ts) {
    return TFileTime(std::chrono::duration_cast<TFileTime::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                     std::chrono::nanoseconds(ts.tv_nsec)));
}

timespec TimespecOf(TFileTime time) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    if (ts.tv_nsec < 0) {  // moments before 1970
        ts.tv_nsec += 1000000000;
        ts.tv_sec -= 1;
    }
    return ts;
}

TFileInfo InfoOf(std::string name, const struct stat& st) {
    TFileInfo info;
    info.Name = std::move(name);
    info.IsDirectory = S_ISDIR(st.st_mode);
    info.Size = info.IsDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.WriteTime = TimeOf(st.st_mtim);
    return info;
}

// Stats name relative to dirFd (or a path with AT_FDCWD): the link's target
// first, the link itself when the target is gone.
bool StatAt(int dirFd, const char* name, struct stat& st) {
    return ::fstatat(dirFd, name, &st, 0) == 0 || ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string LastComponent(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool MatchFrom(std::string_view name, std::string_view mask) {
    // Iterative glob with one backtracking point per "*": linear in practice
    // and never recursive, whatever the client sends.
    size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || SameText(mask.substr(m, 1), name.substr(n, 1)))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

std::optional<std::vector<std::uint8_t>> ReadOpenFile(int fd, std::size_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::vector<std::uint8_t> data(std::min<std::uint64_t>(maxBytes, static_cast<std::uint64_t>(st.st_size)));
    std::size_t filled = 0;
    while (filled < data.size()) {
        ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;  // the file shrank meanwhile
        filled += static_cast<std::size_t>(got);
    }
    data.resize(filled);
    return data;
}

}  // namespace

EFileSystemError::EFileSystemError(int errorCode) : Exception(SysErrorText(errorCode)), FErrorCode(errorCode) {}

std::string SysErrorText(int errorCode) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling buffer.
    return strerror_r(errorCode, buffer, sizeof buffer);
}

std::optional<std::vector<TFileInfo>> ListDirectory(const std::string& dir) {
    if (dir.empty() || dir.find('\0') != std::string::npos) return std::nullopt;
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return std::nullopt;
    std::vector<TFileInfo> items;
    int dirFd = ::dirfd(handle);
    while (dirent* entry = ::readdir(handle)) {
        struct stat st {};
        // An entry removed between readdir and stat is simply gone.
        if (StatAt(dirFd, entry->d_name, st)) items.push_back(InfoOf(entry->d_name, st));
    }
    if (::closedir(handle) != 0) throw EFileSystemError(errno);
    return items;
}

std::optional<std::vector<std::uint8_t>> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    // O_NONBLOCK: a pipe carrying the name must not hold the session.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    auto data = ReadOpenFile(fd, maxBytes);
    ::close(fd);
    return data;
}

std::optional<TFileInfo> StatPath(const std::string& path) {
    struct stat st {};
    if (path.empty() || path.find('\0') != std::string::npos || !StatAt(AT_FDCWD, path.c_str(), st))
        return std::nullopt;
    return InfoOf(LastComponent(path), st);
}

bool PathExists(const std::string& path) { return StatPath(path).has_value(); }

bool FileExists(const std::string& path) {
    auto info = StatPath(path);
    return info && !info->IsDirectory;
}

bool DirectoryExists(const std::string& path) {
    auto info = StatPath(path);
    return info && info->IsDirectory;
}

std::string FindNameNoCase(const std::string& dir, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || dir.find('\0') != std::string::npos) return {};
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return {};
    std::string found;
    while (dirent* entry = ::readdir(handle)) {
        std::string_view entryName = entry->d_name;
        if (entryName == name) {
            found = entryName;
            break;
        }
        if (found.empty() && entryName != "." && entryName != ".." && SameText(entryName, name)) found = entryName;
    }
    ::closedir(handle);
    return found;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcard(std::string_view name, std::string_view mask) {
    if (mask == "*.*") return true;
    return MatchFrom(name, mask);
}

std::vector<TFileInfo> FindFiles(const std::string& pathWithMask) {
    auto slash = pathWithMask.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : pathWithMask.substr(0, slash + 1);
    std::string mask = slash == std::string::npos ? pathWithMask : pathWithMask.substr(slash + 1);
    std::vector<TFileInfo> matches;
    if (mask.empty()) return matches;
    auto items = ListDirectory(dir);
    if (!items) return matches;
    for (auto& item : *items)
        if (MatchesWildcard(item.Name, mask)) matches.push_back(std::move(item));
    return matches;
}

void SetFileTimes(const std::string& path, TFileTime writeTime, std::optional<TFileTime> accessTime) {
    if (path.find('\0') != std::string::npos) throw EFileSystemError(EINVAL);
    timespec times[2];
    if (accessTime) {
        times[0] = TimespecOf(*accessTime);
    } else {
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
    }
    times[1] = TimespecOf(writeTime);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw EFileSystemError(errno);
}

}  // namespace pellorin
