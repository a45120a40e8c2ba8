#include "core/ftp/platform/FileTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "core/ftp/platform/FileOps.h"
#include "core/ftp/platform/FileSystem.h"
#include "core/ftp/platform/SiblingTempFile.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string& what, const fs::path& path, const std::string& reason) {
    throw EFileOpError("Cannot " + what + " " + path.string() + ": " + reason);
}

[[noreturn]] void FailErrno(const std::string& what, const fs::path& path, int errorCode) {
    Fail(what, path, SysErrorText(errorCode));
}

using TDirId = std::pair<dev_t, ino_t>;

struct TCopyState {
    TLinkMode Links;
    std::vector<TDirId> Ancestors;  // source folders being copied, outermost first
    std::set<TDirId> Targets;       // folders this copy writes into
};

// The names in a folder, read completely before anything changes it.
std::vector<fs::path> NamesIn(const fs::path& folder) {
    std::vector<fs::path> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename());
    if (ec) Fail("read folder", folder, ec.message());
    return names;
}

void CopyContent(int in, int out) {
    bool plain = false;  // copy_file_range not available between these files
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = plain ? ::read(in, buffer, sizeof buffer) : ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && !plain && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            plain = true;
            continue;
        }
        if (got < 0) throw EFileSystemError(errno);
        if (got == 0) return;
        if (plain) {
            for (ssize_t done = 0; done < got;) {
                ssize_t written = ::write(out, buffer + done, static_cast<size_t>(got - done));
                if (written < 0 && errno == EINTR) continue;
                if (written < 0) throw EFileSystemError(errno);
                done += written;
            }
        }
    }
}

void CopyOpenFile(int in, const fs::path& from, const fs::path& to) {
    try {
        struct stat st {};
        if (::fstat(in, &st) != 0) throw EFileSystemError(errno);
        if (!S_ISREG(st.st_mode)) Fail("copy", from, "not a regular file");
        TSiblingTempFile out(to.string());
        CopyContent(in, out.Fd());
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::fchmod(out.Fd(), st.st_mode & 0777) != 0 || ::futimens(out.Fd(), times) != 0)
            throw EFileSystemError(errno);
        out.Commit();
    } catch (const EFileSystemError& e) {
        Fail("copy", from, e.Message());
    }
}

void CopyItem(const fs::path& from, const fs::path& to, TCopyState& state);

void CopyFolder(const fs::path& from, const fs::path& to, const struct stat& st, TCopyState& state) {
    TDirId id{st.st_dev, st.st_ino};
    if (std::find(state.Ancestors.begin(), state.Ancestors.end(), id) != state.Ancestors.end() ||
        state.Targets.count(id) != 0)
        Fail("copy folder", from, "the folder would contain itself");
    if (::mkdir(to.c_str(), st.st_mode & 0777) != 0 && errno != EEXIST) FailErrno("create folder", to, errno);
    struct stat target {};
    if (::stat(to.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) Fail("create folder", to, "a file is in the way");
    state.Targets.insert({target.st_dev, target.st_ino});
    state.Ancestors.push_back(id);
    for (const auto& name : NamesIn(from)) CopyItem(from / name, to / name, state);
    state.Ancestors.pop_back();
}

void CopyLink(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(to, ec))) fs::remove(to, ec);
    fs::copy_symlink(from, to, ec);
    if (ec) Fail("copy link", from, ec.message());
}

void CopyItem(const fs::path& from, const fs::path& to, TCopyState& state) {
    struct stat st {};
    if (state.Links == TLinkMode::Keep && ::lstat(from.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return CopyLink(from, to);
    if (::stat(from.c_str(), &st) != 0) FailErrno("copy", from, errno);
    if (S_ISDIR(st.st_mode)) return CopyFolder(from, to, st, state);
    if (!S_ISREG(st.st_mode)) Fail("copy", from, "not a regular file or folder");
    CopyFileReplacing(from, to);
}

}  // namespace

void CopyFileReplacing(const fs::path& from, const fs::path& to) {
    // O_NONBLOCK: a pipe that replaced the file meanwhile must not hold us.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) FailErrno("copy", from, errno);
    try {
        CopyOpenFile(in, from, to);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

void CopyTree(const fs::path& from, const fs::path& to, TLinkMode links) {
    TCopyState state{links, {}, {}};
    CopyItem(from, to, state);
}

void MoveTree(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    int error = errno;
    if (error == EXDEV) {
        CopyTree(from, to, TLinkMode::Keep);
        DeleteTree(from);
        return;
    }
    struct stat fromSt {}, toSt {};
    bool folders = ::lstat(from.c_str(), &fromSt) == 0 && S_ISDIR(fromSt.st_mode) &&
                   ::stat(to.c_str(), &toSt) == 0 && S_ISDIR(toSt.st_mode);
    if (!folders || (error != ENOTEMPTY && error != EEXIST)) FailErrno("move", from, error);
    // rename replaces only an empty folder: merge the items one by one.
    for (const auto& name : NamesIn(from)) MoveTree(from / name, to / name);
    if (::rmdir(from.c_str()) != 0) FailErrno("remove folder", from, errno);
}

void DeleteTree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) Fail("delete", path, ec.message());
}

}  // namespace pellorin
