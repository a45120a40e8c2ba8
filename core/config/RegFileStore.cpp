#include "core/config/RegFileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/config/RegistryError.h"

namespace pellorin {

namespace {

constexpr mode_t NewFileMode = 0600;

class TFd {
public:
    explicit TFd(int fd = -1) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0) close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw ERegistryException(what + " " + path + ": " + std::strerror(error));
}

std::string DirOf(const std::string& fileName) {
    std::string dir = std::filesystem::path(fileName).parent_path().string();
    return dir.empty() ? "." : dir;
}

// The whole file, or nullopt when it does not exist.
std::optional<std::string> ReadWholeFile(const std::string& fileName) {
    TFd fd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        Fail("Cannot open registry file", fileName, errno);
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("Cannot read registry file", fileName, errno);
        if (n == 0) return text;
        text.append(buf, size_t(n));
    }
}

void WriteAll(int fd, const std::string& text, const std::string& fileName) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("Cannot write registry file", fileName, errno);
        done += size_t(n);
    }
}

// Holds an exclusive flock on the folder of a registry file.
class TDirLock {
public:
    explicit TDirLock(const std::string& dir) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        FFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FFd < 0) Fail("Cannot open registry folder", dir, errno);
        while (flock(FFd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                close(FFd);
                Fail("Cannot lock registry folder", dir, error);
            }
        }
    }
    ~TDirLock() { close(FFd); }  // closing the only descriptor drops the lock
    TDirLock(const TDirLock&) = delete;
    TDirLock& operator=(const TDirLock&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

// Mode and owner the replacement takes over from the file it replaces.
struct TFileIdentity {
    mode_t Mode = NewFileMode;
    std::optional<std::pair<uid_t, gid_t>> Owner;
};

TFileIdentity IdentityOf(const std::string& fileName) {
    TFileIdentity identity;
    struct stat st {};
    if (stat(fileName.c_str(), &st) == 0) {
        identity.Mode = st.st_mode & 07777;
        if (geteuid() == 0) identity.Owner = std::make_pair(st.st_uid, st.st_gid);
    }
    return identity;
}

void ReplaceFile(const std::string& fileName, const std::string& text, int dirFd) {
    TFileIdentity identity = IdentityOf(fileName);
    std::string dir = DirOf(fileName);
    std::string tempName = dir + "/." + std::filesystem::path(fileName).filename().string() + ".XXXXXX";
    TFd fd(mkostemp(tempName.data(), O_CLOEXEC));
    if (fd.Get() < 0) Fail("Cannot create a temporary file in", dir, errno);
    try {
        WriteAll(fd.Get(), text, tempName);
        if (fchmod(fd.Get(), identity.Mode) != 0) Fail("Cannot set the mode of", tempName, errno);
        if (identity.Owner && fchown(fd.Get(), identity.Owner->first, identity.Owner->second) != 0)
            Fail("Cannot set the owner of", tempName, errno);
        if (fsync(fd.Get()) != 0) Fail("Cannot write registry file", tempName, errno);
        if (close(fd.Release()) != 0) Fail("Cannot write registry file", tempName, errno);
        if (rename(tempName.c_str(), fileName.c_str()) != 0) Fail("Cannot replace registry file", fileName, errno);
    } catch (...) {
        unlink(tempName.c_str());
        throw;
    }
    // Makes the rename itself durable; the data is already safe either way.
    fsync(dirFd);
}

// Parses of each file, reused while the file's bytes are the same.
struct TParseCache {
    std::mutex Lock;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const TRegFileData>>> Entries;

    std::shared_ptr<const TRegFileData> Parse(const std::string& fileName, std::string text) {
        std::lock_guard guard(Lock);
        auto& entry = Entries[fileName];
        if (!entry.second || entry.first != text) {
            entry.second = std::make_shared<const TRegFileData>(TRegFileData::Parse(text));
            entry.first = std::move(text);
        }
        return entry.second;
    }
};

TParseCache& Cache() {
    static TParseCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const TRegFileData> TRegFileStore::Read() const {
    return Cache().Parse(FFileName, ReadWholeFile(FFileName).value_or(std::string()));
}

void TRegFileStore::Update(const std::function<bool(TRegFileData&)>& change) const {
    TDirLock lock(DirOf(FFileName));
    TRegFileData data = TRegFileData::Parse(ReadWholeFile(FFileName).value_or(std::string()));
    if (!change(data)) return;
    ReplaceFile(FFileName, data.Serialize(), lock.Fd());
}

}  // namespace pellorin
